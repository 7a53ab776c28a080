/*
 * Ties the ".BMP" extension to encode_bmp, run while pictures are queued.
 */
#include "image/picture_format.h"

#include "image/write_bmp.h"

const PictureFormat BmpFormat = {".BMP", encode_bmp, false};
