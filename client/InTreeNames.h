// The client's public names (namespace vorelav) unqualified, beside the system's statuses and the
// protocol, for the tree's own hosts: the tool, the tests and the benchmarks.
// Never installed: a host elsewhere includes <vorelav/client/AvClient.h> and writes vorelav::.
#pragma once

#include "client/AvClient.h"
#include "client/FrameView.h"
#include "client/ReceivedAudioBlock.h"
#include "client/StatusText.h"
#include "platform/Status.h"
#include "protocol/AvProtocol.h"

using vorelav::AudioBlock;
using vorelav::AudioHeader;
using vorelav::AvClient;
using vorelav::AvClientOptions;
using vorelav::AvRational32;
using vorelav::AvStreamFacts;
using vorelav::kStreamFactsBytes;
using enum vorelav::AvFact;
using vorelav::CommandName;
using vorelav::FrameView;
using vorelav::kInvalidDataStatus;
using vorelav::kNotConnectedStatus;
using vorelav::kPipeTakenStatus;
using vorelav::kReplyTimeoutStatus;
using vorelav::ParseAudioHeader;
using vorelav::ServiceState;
using vorelav::StatusName;
using vorelav::StatusText;
using vorelav::StatusTextWithWords;
using vorelav::StatusWords;
