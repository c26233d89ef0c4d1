#pragma once
// Image files of a shot folder.

// Writes a frame as an analysis image file: no header, the frame's four quarter blocks in
// reverse order (bytes 3q .. 4q - 1 first, q = W x H / 4), each followed by 30 zero bytes.
// The ".bmp" of their names does not make them bitmaps; tools that read stored shots rely on
// this layout. A file that cannot be opened gets nothing. True when the file was written whole.
bool WriteGreyBmp(const unsigned char* frame, int width, int height, const char* path);
