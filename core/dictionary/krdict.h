// The Korean learners' dictionary (KRDict of the National Institute of
// Korean Language), reached through the service's "/api/krdict" relay. Only
// offered when the deployment switches it on; its answers are XML.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/entry.h"
#include "core/dictionary/online.h"

namespace mirel::dict {

struct KrdictOptions {
  std::string transLang = "1";  // English translations
  std::string siteUrl;          // the dictionary's public web site
  std::string licenseUrl;       // the CC BY-SA 2.0 KR licence page
};

inline constexpr const char* kKrdictAttribution = "국립국어원 한국어기초사전 (KRDict)";

// The entries of one answer; none when it holds an `error` element.
std::vector<DictionaryEntry> parseKrdictAnswer(std::string_view xml, const KrdictOptions& options);

// A failed request or a non-success status gives no entries (never throws
// for the network).
Provider createKrdictProvider(KrdictOptions options, ServiceGet get);

}  // namespace mirel::dict
