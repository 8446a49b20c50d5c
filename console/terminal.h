// The terminal device: standard input and output, raw mode while the program
// runs, code page 437 inside and UTF-8 on the wire, and a queue of keys that
// keeps type-ahead. Everything here also works on pipes (without termios).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// Takes the two descriptors; on a terminal enters raw mode and installs the
// handlers that restore it on every way out. Called once by the program run.
void Open(int inFd = 0, int outFd = 1);
// Restores the terminal as it was found (also runs the exit sequence).
void Close();

bool InputIsTerminal();
bool OutputIsTerminal();
// Both descriptors are terminals and the process is in the terminal's
// foreground process group.
bool InForeground();
int InputFd();
int OutputFd();

// Writes code page 437 text, converting codes 128..255 to UTF-8. One write,
// never lost in a partial write.
void WriteCp437(std::string_view text);
// Writes bytes exactly as given (escape sequences, UTF-8, image data).
void WriteRaw(std::string_view bytes);

// The next key as a code page 437 code; blocks. When no key can ever arrive
// again (end of input, read error), the run ends: terminal restored, exit 1.
uint8_t NextKey();
// Appends a key (code page 437) to the queue, as if typed.
void PushKey(uint8_t code);
// Feeds raw input bytes (UTF-8) through the key decoder into the queue.
void FeedInput(std::string_view bytes);

// Terminal replies (APC strings "ESC _ ... ESC \", device attribute replies
// "ESC [ ? ... c" and "ESC [ > ... c", size reports "ESC [ 4 ; h ; w t") are
// never keys: the input decoder drops them wherever they arrive and keeps
// them here. CollectReplies reads input for at most timeoutMs, queuing keys,
// until a reply for which done() is true has arrived; it returns the replies
// seen (including those that arrived earlier and were not yet collected).
std::vector<std::string> CollectReplies(int timeoutMs, bool (*done)(std::string_view reply));

// Called before the program blocks waiting for a key, and every few
// milliseconds while it waits (a desktop window pumps its events there).
void SetIdleHook(void (*hook)());

// True once after the program has continued from a stop (Ctrl-Z, then fg):
// a picture on the screen must be drawn again.
bool TakeResumed();

// Bytes written on every way out of the program, before the terminal modes
// are restored, signals included (for example: delete a terminal picture);
// also when the program is stopped with Ctrl-Z.
void SetExitSequence(std::string_view bytes);
// Called on every way out that is not a signal (for example: close a window).
void SetExitHook(void (*hook)());

// Window size in cells and, where the terminal reports it, in pixels (0 when
// unknown).
struct WindowSize {
  int columns = 80, rows = 25, pixelWidth = 0, pixelHeight = 0;
};
WindowSize GetWindowSize();

}  // namespace term
