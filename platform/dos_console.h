// DOS character console: output to the screen, keys from the keyboard.
#pragma once

namespace platform {

// Character output (INT 21h 02h): a line feed goes out as carriage return and
// line feed.
void writeChar(char c);
void writeText(const char* text);

// Direct console input without waiting (INT 21h 06h, DL=FFh): 0 when no key
// waits, else the character (1 to 255). An extended key gives 0 first and its
// scan code on the next call, as DOS does.
int readKeyNoWait();

// Console input without echo (INT 21h 08h): waits for a key and gives its
// character, as readKeyNoWait does.
int readKeyWaiting();

// Drops what is still to come of the key read last, so that the key counts as
// one: the scan code after an extended key's 0, the further bytes of a
// terminal key that sends several.
void discardRestOfKey();

// What a read that waits for a key throws when the user's input has ended for
// good (a pipe or a file of keys at its end): no answer can come, so the
// program ends as its exit key ends it.
struct InputEnded {};

// Line input from standard input (handle 0, INT 21h 3Fh) with the system's own
// line editing and echo: carriage returns are dropped, the line ends at a line
// feed, at end of file or at Ctrl-Z, and holds at most 511 characters. The text
// is stored NUL-terminated without its end; `size` counts the terminator.
// Returns the number of characters stored. Input that ends before anything
// was typed on the line throws InputEnded.
int readStandardInputLine(char* buffer, int size);

}  // namespace platform
