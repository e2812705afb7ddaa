#include "service/metadata_match.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_text.h"
#include "service/responses.h"
#include "service/safe_fetch.h"

namespace mirel::service {
namespace {

using nlohmann::json;

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void copyText(const json& from, json& to, const char* key) {
  auto it = from.find(key);
  if (it != from.end() && it->is_string()) to[key] = *it;
}

void copyTexts(const json& from, json& to, const char* key) {
  auto it = from.find(key);
  if (it == from.end() || !it->is_array()) return;
  json list = json::array();
  for (const auto& v : *it) {
    if (v.is_string()) list.push_back(v);
  }
  to[key] = list;
}

json reduce(const json& body) {
  json items = json::array();
  auto it = body.find("items");
  if (it == body.end() || !it->is_array()) return {{"items", items}};
  for (const auto& item : *it) {
    if (!item.is_object() || !item.contains("volumeInfo") || !item["volumeInfo"].is_object()) {
      continue;
    }
    const json& in = item["volumeInfo"];
    json info = json::object();
    for (const char* key :
         {"title", "subtitle", "publisher", "publishedDate", "description", "language"}) {
      copyText(in, info, key);
    }
    copyTexts(in, info, "authors");
    copyTexts(in, info, "categories");
    if (auto ids = in.find("industryIdentifiers"); ids != in.end() && ids->is_array()) {
      json list = json::array();
      for (const auto& id : *ids) {
        if (!id.is_object()) continue;
        json one = json::object();
        copyText(id, one, "type");
        copyText(id, one, "identifier");
        list.push_back(one);
      }
      info["industryIdentifiers"] = list;
    }
    if (auto links = in.find("imageLinks"); links != in.end() && links->is_object()) {
      json out = json::object();
      copyText(*links, out, "thumbnail");
      copyText(*links, out, "smallThumbnail");
      info["imageLinks"] = out;
    }
    items.push_back({{"volumeInfo", info}});
  }
  return {{"items", items}};
}

}  // namespace

MetadataMatchConfig metadataMatchFromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
  MetadataMatchConfig config;
  config.upstream = environment("MIREL_METADATA_UPSTREAM").value_or("");
  config.apiKey = environment("MIREL_METADATA_API_KEY").value_or("");
  return config;
}

MetadataMatchConfig metadataMatchFromEnvironment() {
  return metadataMatchFromEnvironment([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

RouteHandler metadataMatchHandler(MetadataMatchConfig config) {
  return [config = std::move(config)](const RequestContext& ctx) {
    const std::string q = queryParameter(ctx.query, "q").value_or("");
    if (q.find_first_not_of(" \t\r\n") == std::string::npos) {
      return badRequest("The query parameter q is required");
    }
    const std::string& upstream = config.upstream;
    if (!upstream.starts_with("https://") && !upstream.starts_with("http://")) {
      return notConfigured("Metadata matching");
    }
    FetchRequest request;
    request.url = upstream + (upstream.find('?') == std::string::npos ? "?" : "&") +
                  "q=" + urlEncode(q) + "&maxResults=10";
    if (!config.apiKey.empty()) request.url += "&key=" + urlEncode(config.apiKey);
    request.headers = {{"Accept", "application/json"}};
    FetchOptions options = fetchOptionsFor(ctx.options);
    options.maxResponseBytes = 4 * 1024 * 1024;
    try {
      const FetchResult result = safeFetch(request, options);
      if (result.status < 200 || result.status > 299) {
        return badGateway("The metadata upstream answered " + std::to_string(result.status));
      }
      const json body = parseJsonLimited(result.body);
      if (!body.is_object()) return badGateway("The metadata upstream sent no JSON object");
      return jsonResponse(200, reduce(body));
    } catch (const mirel::Error& e) {
      return responseForError(e);
    }
  };
}

}  // namespace mirel::service
