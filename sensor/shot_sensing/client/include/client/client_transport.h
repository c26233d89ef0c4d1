#pragma once
// The sensor's end of the golf-client link: the process-wide client shared memory and the
// messages to the client's window. Records, codes and the block's file: sorvane/client_link.h.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/winmsg.h"
#include "sorvane/client_link.h"

// The client shared memory is a file the golf client maps too, and may shrink, remove or make
// anew at any time. So it is checked before every payload: the file its path names now,
// whole. A view is kept between payloads, so that a client that attaches later finds the
// block; it is replaced when the path names another file, and unmapped only by
// CloseClientSharedMemory (a process that runs several sensors one after the other, a test
// program, closes it between them).

// "<window directory>/fxgji_hmkiwu_zuo" (with $SORVANE_SHM_SUFFIX after it); empty when the
// window directory cannot be had.
std::filesystem::path ClientSharedMemoryPath();

// Makes the block or checks the one there: where the path names another file than the view's
// (the client made it anew), that file is mapped; where it names none, the block is made anew;
// where the file is smaller than SENSOR_CLIENT_SHARED_MEMORY_SIZE (the client has not sized it
// yet, or shrank it), it is sized back in place. A file of another user, or one that is no
// plain file, is refused. Never waits. After a failure a line on standard error says why (once
// per cause) and the next call tries again. Returns whether a sound block is mapped.
bool CreateClientSharedMemory();
// Why the last check found no sound block ("no golf-client block <path>: reason"), for the
// operator; empty while there is one, or before any check.
std::string ClientSharedMemoryProblem();
// Whether a view is held now, as the last check left it (no check is made).
bool HasClientSharedMemory();

// Unmaps the view; the block stays under its name for whoever else maps it, and the next
// check makes or opens it again.
void CloseClientSharedMemory();

// Checks the block (CreateClientSharedMemory) and copies a payload to its offset 0, as every
// payload travels. False (the payload is not there for the client) when the payload does not
// fit, when there is no sound block, or when the client shrank the file during the copy (a
// debug line says so; the next check sizes it back). The caller then sends no message for it.
bool WriteClientPayload(const void* data, std::size_t size);

// SENSOR_CLIENT_MESSAGE to the window "DuvixGolf_Client", looked up just before. Without that
// window the message is lost: PostToClient gives false, SendToClient SendStatus::NoWindow.
// A send waits until the client has handled it, at most the winmsg bound.
bool PostToClient(SensorClientCode code, std::int64_t lParam);
platform::winmsg::SendResult SendToClient(SensorClientCode code, std::int64_t lParam);
