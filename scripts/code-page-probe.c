// SPDX-License-Identifier: MIT
// Asks the platform's own conversions about every byte and every 16-bit unit
// of the single-byte pages, one call each, and prints the answers one a line
// for scripts/ask-platform-code-pages (built with mingw-w64, run under Wine):
//   b PAGE BYTE UNIT INVALID DECOMPOSED...   MultiByteToWideChar of one byte:
//       the unit with flags 0, the error number with MB_ERR_INVALID_CHARS (0
//       when it converts), the units with MB_COMPOSITE
//   u PAGE UNIT BYTE USED EXACT EXACTUSED    WideCharToMultiByte of one unit:
//       the byte and "used default" with flags 0, then with
//       WC_NO_BEST_FIT_CHARS
// All numbers are hexadecimal.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

static const UINT kPages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};

static int Fail(const char *what, UINT page, unsigned value) {
  fprintf(stderr, "code-page-probe: %s failed for page %u, 0x%X: error %lu\n", what, page, value,
          GetLastError());
  return 1;
}

int main(void) {
  _setmode(_fileno(stdout), _O_BINARY);
  for (size_t p = 0; p < sizeof kPages / sizeof kPages[0]; ++p) {
    const UINT page = kPages[p];
    for (unsigned byte = 0; byte < 256; ++byte) {
      const char in = (char)byte;
      WCHAR unit = 0, ignored = 0, decomposed[8] = {0};
      if (MultiByteToWideChar(page, 0, &in, 1, &unit, 1) != 1) {
        return Fail("MultiByteToWideChar", page, byte);
      }
      SetLastError(0);
      const DWORD invalid =
          MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, &in, 1, &ignored, 1) == 1 ? 0
                                                                                   : GetLastError();
      const int parts = MultiByteToWideChar(page, MB_COMPOSITE, &in, 1, decomposed, 8);
      if (parts < 1) {
        return Fail("MultiByteToWideChar(MB_COMPOSITE)", page, byte);
      }
      printf("b %u %X %X %lX", page, byte, unit, invalid);
      for (int i = 0; i < parts; ++i) {
        printf(" %X", decomposed[i]);
      }
      printf("\n");
    }
    for (unsigned u = 0; u < 0x10000; ++u) {
      const WCHAR unit = (WCHAR)u;
      char text = 0, exact = 0;
      BOOL textUsed = 2, exactUsed = 2;
      if (WideCharToMultiByte(page, 0, &unit, 1, &text, 1, NULL, &textUsed) != 1 ||
          WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &unit, 1, &exact, 1, NULL, &exactUsed) !=
              1) {
        return Fail("WideCharToMultiByte", page, u);
      }
      printf("u %u %X %X %X %X %X\n", page, u, (unsigned char)text, textUsed, (unsigned char)exact,
             exactUsed);
    }
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
