/* The C interface of libmellix-ape.so.1, the Monkey's Audio decoder library
 * the engine loads by name. Handles and addresses are pointer-sized; block
 * counts and positions are sample frames (one sample of every channel). */
#ifndef MELLIX_APE_DECOMPRESS_H
#define MELLIX_APE_DECOMPRESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* APE_DECOMPRESS_HANDLE;

/* Fields of c_APEDecompress_GetInfo. */
enum {
    APE_INFO_FILE_VERSION = 1000,
    APE_INFO_COMPRESSION_LEVEL = 1001,
    APE_INFO_FORMAT_FLAGS = 1002,
    APE_INFO_SAMPLE_RATE = 1003,
    APE_INFO_BITS_PER_SAMPLE = 1004,
    APE_INFO_BYTES_PER_SAMPLE = 1005,
    APE_INFO_CHANNELS = 1006,
    APE_INFO_BLOCK_ALIGN = 1007,
    APE_INFO_APE_TOTAL_BYTES = 1015,
    APE_INFO_TOTAL_BLOCKS = 1016,
    APE_INFO_LENGTH_MS = 1017,
    APE_INFO_AVERAGE_BITRATE = 1018,
    APE_DECOMPRESS_CURRENT_BLOCK = 2000,
    APE_DECOMPRESS_CURRENT_MS = 2001,
    APE_DECOMPRESS_TOTAL_BLOCKS = 2002,
    APE_DECOMPRESS_LENGTH_MS = 2003,
    APE_DECOMPRESS_AVERAGE_BITRATE = 2005
};

/* Error codes of Create, GetData and Seek. */
enum {
    APE_ERROR_SUCCESS = 0,
    APE_ERROR_IO_READ = 1000,
    APE_ERROR_INVALID_INPUT_FILE = 1002,
    APE_ERROR_UNSUPPORTED_FORMAT = 1005, /* a width or channel count this decoder has no support for */
    APE_ERROR_DECOMPRESSING_FRAME = 1010,
    APE_ERROR_BAD_PARAMETER = 5000,
    APE_ERROR_INSUFFICIENT_MEMORY = 2000
};

/* Opens an APE file (a path in any byte encoding); NULL when the file is not
 * one this library can decode. *error, when given, receives the reason. */
__attribute__((visibility("default"))) APE_DECOMPRESS_HANDLE c_APEDecompress_Create(const char* path,
                                                                                   int* error);
__attribute__((visibility("default"))) void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE handle);

/* Decodes up to `blocks` blocks as interleaved PCM in the file's own width
 * (8-bit unsigned, 16- or 24-bit signed little-endian) into `buffer`;
 * *delivered is how many were written, 0 at the end of the file. */
__attribute__((visibility("default"))) int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE handle, char* buffer,
                                                                  intptr_t blocks, int* delivered);

/* The next GetData starts exactly at `block` (clamped to the file). */
__attribute__((visibility("default"))) int c_APEDecompress_Seek(APE_DECOMPRESS_HANDLE handle, intptr_t block);

/* The value of one field; 0 for a field not known. */
__attribute__((visibility("default"))) intptr_t c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE handle, int field,
                                                                       intptr_t param1, intptr_t param2);

#ifdef __cplusplus
}
#endif

#endif
