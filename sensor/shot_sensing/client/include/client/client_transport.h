#pragma once
// The sensor's end of the golf-client link: the process-wide client shared memory and the
// messages to the client's window. Records and codes: sorvane/client_link.h.
#include <cstddef>
#include <cstdint>

#include "platform/winmsg.h"
#include "sorvane/client_link.h"

// Makes the client shared memory, or opens the client's when the client made it first (after
// its owner and size are checked). Once a view exists later calls change nothing; after a
// failure there is no view and the next call tries again. The view is never unmapped, so a
// client that attaches later still finds the block while the sensor runs. Returns whether the
// view exists.
bool CreateClientSharedMemory();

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
