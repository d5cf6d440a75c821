// StreamFacts: what an open source's streams state about themselves (codecs, rate, durations,
// the audio time base, the display matrix, the colour description, key frames), gathered for
// GetStreamFacts.
#pragma once

#include "decoder/engine/MediaSource.h"
#include "protocol/AvStreamFacts.h"

// The facts of `source`: of its video stream when it has one, of its audio stream when it has one.
vorelav::AvStreamFacts DescribeStreams(const MediaSource& source);
