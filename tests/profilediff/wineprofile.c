/* Runs the Windows profile calls on a batch of files, so that one start of the Windows side
 * serves thousands of files.
 *
 * Usage: wineprofile COMMANDS RESULTS
 * Each line of COMMANDS is one call, its fields in hex (so that any byte can pass):
 *   R <file> <section> <key> <default>   GetPrivateProfileStringA with a 255-byte buffer
 *   W <file> <section> <key> <value>     WritePrivateProfileStringA
 *   F <file>                             flush the file to disk
 * RESULTS gets one line per command: for R the count the call returned and the bytes it placed,
 * in hex; for W and F "1" or "0" as the call returned. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Decodes the next blank-separated hex field of *cursor into out (NUL-terminated). A lone "-"
 * stands for an empty text. */
static int nextField(char **cursor, char *out, size_t size)
{
    char *p = *cursor;
    size_t n = 0;
    while (*p == ' ')
        ++p;
    if (*p == '\0' || *p == '\n' || *p == '\r')
        return 0;
    if (*p == '-') {
        ++p;
    } else {
        while (hexValue(p[0]) >= 0 && hexValue(p[1]) >= 0) {
            if (n + 1 >= size)
                return 0;
            out[n++] = (char)(hexValue(p[0]) * 16 + hexValue(p[1]));
            p += 2;
        }
    }
    out[n] = '\0';
    *cursor = p;
    return 1;
}

static void putHex(FILE *out, const char *bytes, size_t n)
{
    size_t i;
    if (n == 0)
        fputc('-', out);
    for (i = 0; i < n; ++i)
        fprintf(out, "%02x", (unsigned char)bytes[i]);
}

int main(int argc, char **argv)
{
    static char line[1 << 16];
    static char file[4096], section[4096], key[4096], text[8192];
    FILE *in, *out;
    if (argc != 3) {
        fprintf(stderr, "usage: wineprofile COMMANDS RESULTS\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    out = fopen(argv[2], "wb");
    if (!in || !out) {
        fprintf(stderr, "wineprofile: cannot open the command or result file\n");
        return 2;
    }
    while (fgets(line, sizeof line, in)) {
        char *cursor = line + 1;
        const char op = line[0];
        if (!nextField(&cursor, file, sizeof file)) {
            fprintf(out, "?\n");
            continue;
        }
        if (op == 'F') {
            fprintf(out, "%d\n", WritePrivateProfileStringA(NULL, NULL, NULL, file) ? 1 : 0);
            continue;
        }
        if (!nextField(&cursor, section, sizeof section) || !nextField(&cursor, key, sizeof key)
            || !nextField(&cursor, text, sizeof text)) {
            fprintf(out, "?\n");
            continue;
        }
        if (op == 'R') {
            char buffer[255];
            DWORD n;
            memset(buffer, ' ', sizeof buffer);
            n = GetPrivateProfileStringA(section, key, text, buffer, sizeof buffer, file);
            fprintf(out, "%lu ", (unsigned long)n);
            putHex(out, buffer, n < sizeof buffer ? n : sizeof buffer);
            fputc('\n', out);
        } else if (op == 'W') {
            fprintf(out, "%d\n", WritePrivateProfileStringA(section, key, text, file) ? 1 : 0);
        } else {
            fprintf(out, "?\n");
        }
    }
    fclose(in);
    fclose(out);
    return 0;
}
