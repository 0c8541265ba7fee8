#pragma once
// The bootloader images the updater carries, compiled in from the files of this
// folder (made by make_images.py). A file of another size fails the build.

#include <cstdint>

extern const uint8_t kBootloaderT1V30101[511];
extern const uint8_t kBootloaderT2V30101[512];
extern const uint8_t kBootloaderT3V30161A[511];
extern const uint8_t kBootloaderT4V30161A[512];
extern const uint8_t kBootloaderT3V30161B[511];
extern const uint8_t kBootloaderT4V30161B[512];
extern const uint8_t kBootloaderT5T6V30161[639];
