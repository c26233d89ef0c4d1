/* The public header compiles as C, with the same record layout as in C++. */
#include "ocellan/Ocellan.h"

int OcellanCameraInfoSizeInC(void) {
    return (int)sizeof(_Duvix_CAMERA_INFO);
}

int OcellanPixelSizeOffsetInC(void) {
    return (int)offsetof(_Duvix_CAMERA_INFO, PixelSizeUm);
}

/* A C caller may pass any int as a Duvix_BOOL. */
int OcellanSetControlValueWithAuto(int index, int controlType, int32_t value, int isAuto) {
    return DuvixSetControlValue(index, controlType, value, isAuto);
}
