// Writes the programs' icon: one 32x32 image of 32-bit colour with alpha, as
// an .ico file holding a bottom-up bitmap and its transparency mask. The
// picture is drawn here, so the committed src/platform/zkr.ico can be
// rebuilt and checked against its source (the icon test does).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kSize = 32;

void putWord(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back((value >> (8 * i)) & 0xFF);
}

// A rounded dark-blue tile with a white "Z" and three sound waves: ARGB.
uint32_t pixel(int x, int y) {  // y counts from the top
  const int corner = 6;
  const int far = kSize - corner - 1;
  int cx = x < corner ? corner - x : x > far ? x - far : 0;
  int cy = y < corner ? corner - y : y > far ? y - far : 0;
  if (cx * cx + cy * cy > corner * corner) return 0x00000000;
  bool bar = (y >= 7 && y <= 10) || (y >= 21 && y <= 24);
  bool inZ = (x >= 5 && x <= 19) &&
             (bar || (y > 10 && y < 21 && x + y >= 27 && x + y <= 31));
  if (inZ) return 0xFFFFFFFF;
  // Arcs about the tile's centre, drawn only right of the letter.
  int dx = x - 16, dy = y - 16;
  int d2 = dx * dx + dy * dy;
  if (x >= 22)
    for (int r : {7, 11, 15})
      if (d2 >= (r - 1) * (r - 1) && d2 <= r * r) return 0xFFFFC040;
  return 0xFF1E3A78;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make-icon FILE.ico\n");
    return 2;
  }
  const uint32_t maskRowBytes = 4;  // 32 one-bit pixels, already 4-aligned
  const uint32_t imageBytes = 40 + kSize * kSize * 4 + kSize * maskRowBytes;
  std::vector<uint8_t> ico;
  putWord(&ico, 0, 2);  // reserved
  putWord(&ico, 1, 2);  // an icon, not a cursor
  putWord(&ico, 1, 2);  // one image
  ico.push_back(kSize);
  ico.push_back(kSize);
  ico.push_back(0);  // no palette
  ico.push_back(0);
  putWord(&ico, 1, 2);  // planes
  putWord(&ico, 32, 2);  // bits per pixel
  putWord(&ico, imageBytes, 4);
  putWord(&ico, 6 + 16, 4);

  // The bitmap's height counts the colour rows and the mask's together.
  putWord(&ico, 40, 4);
  putWord(&ico, kSize, 4);
  putWord(&ico, kSize * 2, 4);
  putWord(&ico, 1, 2);
  putWord(&ico, 32, 2);
  putWord(&ico, 0, 4);  // uncompressed
  putWord(&ico, kSize * kSize * 4 + kSize * maskRowBytes, 4);
  putWord(&ico, 0, 4);
  putWord(&ico, 0, 4);
  putWord(&ico, 0, 4);
  putWord(&ico, 0, 4);
  for (int row = kSize - 1; row >= 0; --row)
    for (int x = 0; x < kSize; ++x) putWord(&ico, pixel(x, row), 4);
  // Set bits are transparent, for systems that ignore the alpha channel.
  for (int row = kSize - 1; row >= 0; --row) {
    uint32_t bits = 0;
    for (int x = 0; x < kSize; ++x)
      if ((pixel(x, row) >> 24) == 0) bits |= 0x80000000u >> x;
    for (int i = 3; i >= 0; --i) ico.push_back((bits >> (8 * i)) & 0xFF);
  }

  FILE* file = fopen(argv[1], "wb");
  if (!file) {
    perror(argv[1]);
    return 1;
  }
  bool ok = fwrite(ico.data(), 1, ico.size(), file) == ico.size();
  ok = fclose(file) == 0 && ok;
  if (!ok) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
