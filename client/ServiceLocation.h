// Where a client looks for the service executable when it is given none.
// Portable: no operating-system header may be included here.
#pragma once

#include <string>
#include <vector>

namespace client {

// The environment variable that names the service executable, before any other place.
constexpr const char* kServiceVariable = "VORELAV_SERVICE";

// The places, in order: $VORELAV_SERVICE alone when it is set; else beside the calling executable
// (the build tree, an application that ships the service beside itself), the bin folder of the
// installed tree that holds the client's library (PREFIX/bin for
// PREFIX/lib/libvorelav-client.so), the bin folder of the prefix the tree was configured with, and
// the first folder of PATH that holds the service.
std::vector<std::string> ServiceCandidates();

// The first candidate that is a file; the first candidate when none is, so that the failure to
// start names it.
std::string DefaultServicePath();

// Full path of the shared library or executable that holds the client's code; empty when unknown.
std::string ClientModulePath();

}  // namespace client
