// The source the shared precompiled headers are made with (MirelTargets.cmake).
