#pragma once
// How a libusb transfer's end maps onto the kit's transfer status.
#include <libusb.h>

#include "platform/usb/backend.h"

namespace platform::usb::backend {

constexpr Status StatusFromLibusb(int status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return Status::Completed;
        case LIBUSB_TRANSFER_CANCELLED:
            return Status::Cancelled;
        case LIBUSB_TRANSFER_STALL:
            return Status::Stall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return Status::NoDevice;
        default:
            return Status::Error;  // timed out (never asked for), overflow, error
    }
}

}  // namespace platform::usb::backend
