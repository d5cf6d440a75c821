// Writes an audio block as a 16-bit PCM WAV file.
#pragma once

#include <string>

#include "client/InTreeNames.h"

// E_INVALIDARG for a block without channels or sample rate; the folded system error when the
// file cannot be written.
[[nodiscard]] HRESULT WriteWav(const std::string& path, const AudioBlock& block);
