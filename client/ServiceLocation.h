// Where a client looks for the service executable when it is given none.
// Portable: no operating-system header may be included here.
#pragma once

#include <string>
#include <vector>

namespace client {

// The places, in order: beside the calling executable (the build tree, an application that ships
// the service beside itself), then the bin folder of the installed tree that holds the client's
// library (PREFIX/bin for PREFIX/lib/libvorelav-client.so).
std::vector<std::string> ServiceCandidates();

// The first candidate that is a file; the first candidate when none is, so that the failure to
// start names it.
std::string DefaultServicePath();

// Full path of the shared library or executable that holds the client's code; empty when unknown.
std::string ClientModulePath();

}  // namespace client
