#pragma once
// The sensor's end of the golf-client link: the process-wide client shared memory and the
// messages to the client's window. Records and codes: sorvane/client_link.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/winmsg.h"
#include "sorvane/client_link.h"

// The client shared memory has the life of this process's view of it: made (or opened) by
// the main camera's first open, kept while the sensor runs, so that a client that attaches
// later still finds the block, and never unmapped by the program. A process that runs several
// sensors one after the other (a test program, one per test) closes the view between them, so
// that each makes or opens the block under its own name afresh.

// The block's name, the user's own (sorvane/client_link.h): "fxgji_hmkiwu_zuo-<uid>".
std::string ClientSharedMemoryName();

// Makes the client shared memory, or opens the client's when the client made it first (after
// its owner and size are checked). A block of the user's own that is too small is removed and
// made anew; one of another user is refused. Once a view exists later calls change nothing;
// after a failure there is no view, a line on standard error says why (once per cause) and the
// next call tries again. Returns whether the view exists.
bool CreateClientSharedMemory();
// Why the last CreateClientSharedMemory made no block ("no golf-client block /name: reason"),
// for the operator; empty while the view exists or before any try.
std::string ClientSharedMemoryProblem();

// Unmaps the view; the block stays under its name for whoever else maps it, and the next
// CreateClientSharedMemory makes or opens it again. Only while no thread can use the view:
// every camera object of the process stopped.
void CloseClientSharedMemory();

// The whole view (SENSOR_CLIENT_SHARED_MEMORY_SIZE bytes), or null when there is none: callers
// then skip their payload and its message.
unsigned char* ClientSharedMemoryView();

// Copies a payload to offset 0 of the view, as every payload travels. False (nothing written)
// when there is no view or the payload does not fit.
bool WriteClientPayload(const void* data, std::size_t size);

// SENSOR_CLIENT_MESSAGE to the window "DuvixGolf_Client", looked up just before. Without that
// window the message is lost: PostToClient gives false, SendToClient SendStatus::NoWindow.
// A send waits until the client has handled it, at most the winmsg bound.
bool PostToClient(SensorClientCode code, std::int64_t lParam);
platform::winmsg::SendResult SendToClient(SensorClientCode code, std::int64_t lParam);
