#pragma once
// How the peer shows what it received: one text line per message for people, one JSON object
// per line for tests and the demo. Numbers are written the same in every locale.
#include <string>

#include "golf_client_peer.h"

namespace sim::client {

// "SENSOR_SHOT_RESULT" for 7101 and so on; empty for a code the link does not have.
std::string CodeName(std::uint64_t code);

// Without a line feed, e.g.
// "  1234.567 ms  send 8024 7101 SENSOR_SHOT_RESULT lParam 36 | club 3 type 1 ..."
std::string DescribeMessage(const ReceivedMessage& message);
std::string MessageJson(const ReceivedMessage& message);

std::string DescribeOutcome(const RequestOutcome& outcome);
std::string OutcomeJson(const RequestOutcome& outcome);

}  // namespace sim::client
