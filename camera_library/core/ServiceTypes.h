#pragma once
// The small enumerations of the camera services: hot-pixel jobs and the boot-loader
// download family of the USB3 controller.

// What ChangeHPCStatus is asked to do.
enum HPCStatus : int {
    HPC_CANCEL = 0,  // cancel the running hot-pixel job
    HPC_ENABLE = 1,  // switch correction on and load the table from the flash
    HPC_DISABLE = 2,
    HPC_QUERY = 3,
};

// Where the download family puts a boot image.
enum FX3_FWDWNLOAD_MEDIA_TYPE : int {
    FX3_MEDIA_RAM = 1,
    FX3_MEDIA_I2C_EEPROM = 2,
    FX3_MEDIA_SPI_FLASH = 3,
};

enum FX3_FWDWNLOAD_ERROR_CODE : int {
    FX3_DOWNLOAD_OK = 0,
    FX3_DOWNLOAD_FAILED = 1,           // a transfer or a read-back failed
    FX3_DOWNLOAD_BAD_MEDIA = 2,        // media type not handled
    FX3_DOWNLOAD_BAD_SIGNATURE = 3,    // the image does not start with "CY"
    FX3_DOWNLOAD_CORRUPT_IMAGE = 5,    // a section runs past the end of the image
    FX3_DOWNLOAD_NO_FILE = 6,          // file not opened, or empty
    FX3_DOWNLOAD_ERASE_FAILED = 7,     // a flash sector erase failed
    FX3_DOWNLOAD_CHUNK_TOO_LONG = 8,   // a chunk is longer than the whole image
    FX3_DOWNLOAD_BAD_EEPROM_SIZE = 9,  // the image's EEPROM size code is not usable
};
