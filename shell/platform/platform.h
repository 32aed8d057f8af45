// The operating-system services the whole system uses, and nothing else.
//
// Every caller above this layer works with design paths: Shift-JIS (CP932)
// byte strings that may carry a drive ("C:") and "\" or "/" separators.
// The layer maps them onto the host (drive = file system root, "\" = "/",
// CP932 converted to the locale's codeset, names matched without regard to
// ASCII letter case) and gives back the results the Windows services gave.
//
// No libstdc++ is used here or by anything the stubs link: these sources are
// compiled into the stub programs too.
//
// Each operating system implements this header in files of its own beside
// it (posix_*.cpp: files, console, places, library, names), on top of
// platform_common.cpp, which every one of them shares.
#ifndef TVAK_SHELL_PLATFORM_PLATFORM_H
#define TVAK_SHELL_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// Called once at program start: locale, console codeset, the platform
// directories (created when missing).
void PlatformInit();
// Gives back what the layer holds (codeset converters, the directory name
// cache and its watch), for a library that is unloaded while its host goes on.
void PlatformShutdown();

// ---- Console ---------------------------------------------------------------

// Writes CP932 bytes to standard output (converted only for a terminal whose
// codeset is neither ASCII nor CP932). Output is flushed before any read.
void ConsoleWrite(const char* text);
void ConsoleWriteBytes(const char* bytes, size_t length);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads one line from standard input up to LF (a CR just before it is
// dropped) into buffer, cut to size - 1 bytes and zero-terminated; the rest of
// an over-long line is read and discarded. Returns false at end of input with
// nothing read, leaving the buffer unchanged.
bool ConsoleReadLineRaw(char* buffer, size_t size);

// Like ConsoleReadLineRaw, but without echo when standard input is a terminal.
bool ConsoleReadSecretLine(char* buffer, size_t size);

// Reads and returns one byte of standard input, or -1 at end of input.
int ConsoleReadChar();

// From now on a terminal is written as the main program's screen
// (screen_rows.h): when the output is converted, box-drawing characters get
// their two columns on a terminal that draws them in one, and with
// designRows (the menu) text is laid out in the 80-column rows of a console
// of code page 932 (a double-byte character counts two and never straddles
// two rows; a line end after a full row adds no blank row). Without it (the
// command line) text flows as the terminal wraps it. The status text below
// needs it too. The stubs write plain.
void PlatformUseScreen(bool designRows = true);
// Writes CP932 text to standard error, converted and broken at 80 columns
// like ConsoleWrite's on a terminal: the command line's messages.
void ConsoleWriteError(const char* text);
// True when standard error is a terminal (and no test hook takes the console).
bool ConsoleErrorIsTerminal();
// Shows a one-line status text (ASCII) after the cursor on the terminal of
// standard error, leaving the cursor where it was; "" erases it, and so does
// the next console output. Nothing on a pipe or a file.
void ConsoleStatus(const char* text);
// A file a job is writing that must not outlive it. When the user
// interrupts the program (Ctrl-C) or it is told to end, every file named so
// far (up to sixteen entries) is removed and the status text erased before
// the program ends as the signal ends it. Removing one that is no longer
// there (put in its place under its own name) is harmless.
void PlatformRemoveOnInterrupt(const char* path);
// The same for a numbered series of files in one entry, however many:
// first names file 0, whose number is the last run of digits in its name;
// files 0 to count - 1, numbered with as many digits, are removed. Not
// listed when count does not fit those digits.
// PlatformKeepOnInterrupt(first) lets the whole series go.
void PlatformRemoveSeriesOnInterrupt(const char* first, uint32_t count);
// The file (or series) is no longer removed on an interrupt: it was put in
// place, or it now holds data the run must not lose (a part already
// deleted, a saved run).
void PlatformKeepOnInterrupt(const char* path);
// A steady clock, in milliseconds.
uint64_t PlatformMilliseconds();

// The program's arguments, called first thing in main(): on Windows argv
// becomes the UTF-16 command line converted to CP932 (the C runtime's argv is
// in the system's ANSI code page, which loses Japanese names on a Windows not
// set to Japanese); elsewhere argc and argv stay as they are.
void PlatformMainArguments(int* argc, char*** argv);
// A command-line argument, in the locale's codeset (CP932 on Windows, after
// PlatformMainArguments), as a CP932 text (raw bytes when it does not
// convert), cut to size - 1 bytes.
void PlatformArgumentToDesign(const char* argument, char* out, size_t size);

// ---- The command line's language ---------------------------------------------

// One text of a catalog compiled into the program: its English original and
// its translation (CP932).
struct CompiledMessage {
  const char* english;
  const char* text;
};
// A language's catalog compiled in, from po/<language>.po.
struct CompiledCatalog {
  const char* language;  // "ja"
  const CompiledMessage* messages;
  size_t count;
};

// Chooses the command line's language: on POSIX the locale's (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) from the gettext catalogs under
// catalogDirectory (<language>/LC_MESSAGES/tvak.mo); on Windows the user
// interface's, from the compiled catalogs. A language without a catalog
// (English, C) keeps the English originals.
void PlatformStartMessages(const char* catalogDirectory, const CompiledCatalog* compiled,
                           size_t compiledCount);
// english's text in the chosen language, CP932; english itself when the
// catalog has none.
const char* PlatformMessage(const char* english) __attribute__((format_arg(1)));
// From now on standard output and standard error speak the locale's codeset
// on a pipe or a file as on a terminal (the command line's messages, read by
// scripts); the menu's stay CP932 there. Nothing to do on Windows, whose
// console is UTF-16 and whose pipes carry the ANSI code page.
void PlatformConvertPipes();

// ---- Message boxes ---------------------------------------------------------

enum MessageBoxKind {
  kBoxOkWarning,  // OK button, warning icon
  kBoxOk,         // OK button, no icon
  kBoxYesNo,      // Yes and No buttons, no icon
};

// Shows text and caption on standard error; never reads standard input.
// Returns true for OK and Yes, false for No.
bool ShowMessageBox(const char* text, const char* caption, MessageBoxKind kind);

// ---- Memory ----------------------------------------------------------------

// A zero-filled block, or null. Every heap block the system takes comes from
// here, so that tests can fail the Nth one.
void* PlatformAlloc(size_t size);
void PlatformFree(void* block);
// Asks for large pages under a large block filled over and over (fewer page
// faults and misses); a hint only, which a platform may ignore.
void PlatformAdviseLargePages(void* block, size_t size);
// A zero-filled block of size bytes that starts on a large page, with large
// pages asked for under all of it (the first touch of each small page costs
// a fault, which a virtual machine makes dear); *held gets what PlatformFree
// takes back. Where the platform ignores the hint: a plain block.
unsigned char* PlatformAllocLargePages(size_t size, void** held);

// ---- Files -----------------------------------------------------------------

struct PlatformFile;

// Modes as in fopen: "r", "w", "a", "r+" with "b" for byte mode; "w" with
// "x" makes a new file only (never an existing one, nor through a link). Text mode
// writes each "\n" as CR LF and reads CR LF as "\n". Fails on a directory.
// A file created under a name that matches an existing entry without regard
// to case replaces that entry and keeps its spelling.
PlatformFile* FileOpen(const char* path, const char* mode);
// Returns the count transferred; a short count means an error or end of file.
size_t FileRead(PlatformFile* file, void* buffer, size_t count);
size_t FileWrite(PlatformFile* file, const void* buffer, size_t count);
bool FilePrintf(PlatformFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads one line without its line end into buffer (cut to size - 1 bytes,
// the rest of the line discarded). False at end of file with nothing read.
bool FileReadLine(PlatformFile* file, char* buffer, size_t size);
bool FileSeek(PlatformFile* file, uint64_t offset);
// Copies count bytes from in's position to out (at its end when out was
// opened for appending). Between byte-mode files the kernel copies them;
// otherwise they pass through buffer, bufferSize bytes at a time. Returns
// the count copied: a short count means a failed write (out then counts as
// failed, as after FileWrite) or the end of in.
uint64_t FileCopy(PlatformFile* in, PlatformFile* out, uint64_t count, void* buffer,
                  size_t bufferSize);
// An observer hears of the bytes every FileCopy (in pieces of a few MiB) and
// every PlatformNoteCopied moves: the progress line's count. Null: none.
typedef void (*CopyObserver)(uint64_t bytes);
void PlatformObserveCopies(CopyObserver observer);
// Tells the observer of bytes a copy moved by its own reads and writes.
void PlatformNoteCopied(uint64_t bytes);
// True when every write reached the file and the close succeeded.
bool FileClose(PlatformFile* file);
// True once a read or a write on this file has failed (the end of the file
// is no failure).
bool FileFailed(PlatformFile* file);

// The size of an existing regular file. Opens it for reading and writing as
// Windows did, so it fails on a read-only file, a directory or a missing one.
bool PlatformFileSize(const char* path, uint64_t* size);
// Size without needing write access (the stubs' view of a read-only part).
bool PlatformFileLength(const char* path, uint64_t* size);
// Clears the read-only mark (adds the owner's write bit). Failure ignored.
void PlatformSetAttributesNormal(const char* path);
// Gives a file execute permission (0755 less the umask).
void PlatformMakeExecutable(const char* path);
// Gives a file mode 0700: only its owner reads, writes or runs it.
void PlatformMakePrivateExecutable(const char* path);
bool PlatformDeleteFile(const char* path);
// True when the directory was made; false when it exists or cannot be made.
bool PlatformCreateDirectory(const char* path);
// Removes a directory when it is empty; false when it is not there, not
// empty or cannot be removed.
bool PlatformRemoveEmptyDirectory(const char* path);
bool PlatformIsDirectory(const char* path);
// Copies source over destination (replaced).
bool PlatformCopyFile(const char* source, const char* destination);
// Cuts a file back to length bytes.
bool PlatformTruncateFile(const char* path, uint64_t length);
// Puts source in destination's place in one step (an existing destination,
// matched without regard to case, is replaced and keeps its spelling).
bool PlatformRenameFile(const char* source, const char* destination);
// Makes what was written to an existing file durable, and its folder's entry
// for it: called before the file that was its source is deleted, so that a
// power cut cannot take both. False when either could not be flushed.
bool PlatformSyncFile(const char* path);
// True when path names something that is neither a regular file nor a
// directory (a device, a FIFO, a socket): no file routine opens it.
bool PlatformIsSpecialFile(const char* path);
// True when the directory is the user's own, not a link, and closed to
// everyone else (no group or other permission bits): a place for files that
// no other user may swap.
bool PlatformDirectoryIsPrivate(const char* directory);
// Creates a new, empty file of this run in directory, named prefix, a fresh
// part and extension (with its dot); never an existing file or a link in its
// place (exclusive, no-follow), readable and writable by its owner only.
// out receives its path. False when none could be made.
bool PlatformCreateFreshFile(const char* directory, const char* prefix, const char* extension,
                             char* out, size_t size);
// The services of the restored file (group/restored_file): its name is
// matched exactly (a file whose name differs in letter case only is another
// file), it is put in place in one step under that exact name, and the
// working file is known by its identity (device and inode), never through a
// link.
bool PlatformFileLengthExact(const char* path, uint64_t* size);
// As PlatformRenameFile, to destination's exact name.
bool PlatformRenameExact(const char* source, const char* destination);
// The identity of the regular file path names itself; false for a link,
// anything but a regular file, or nothing.
bool PlatformFileIdentity(const char* path, uint64_t identity[2]);
// The mode a new file gets (0666 less the umask): a working file made
// private becomes an ordinary file.
void PlatformMakeUsualFile(const char* path);
// Absolute form of a path, in design form.
bool PlatformFullPath(const char* path, char* out, size_t size);

// ---- Locks between runs ----------------------------------------------------

// An advisory lock of this process on a file, exclusive. The operating
// system lets it go when the process ends, by a kill too, so a lock a
// killed run held never blocks the next one.
struct PlatformLock {
  intptr_t handle;  // -1: none held
  bool beside;      // a lock file of its own, removed when it is let go
  char path[272];   // that lock file
};
// Locks the name path, which need not be a file yet: through a lock file
// beside it ("Tvak3000", eight hex digits of the name, ".lck"; the name as
// the file system matches it), made when missing (never through a link) and
// removed when the last holder lets it go; the file at path itself is never
// opened, so a lock neither blocks it nor keeps its room once it is deleted.
// With wait, waits for another holder to let go; without, another holder
// gives false and *busy true. False with *busy false when no lock file can
// be made there (a folder that cannot be written).
bool PlatformLockName(PlatformLock* lock, const char* path, bool wait, bool* busy);
// Lets the lock go (nothing when none is held).
void PlatformUnlock(PlatformLock* lock);

// Free bytes available to the user on the file system that holds path (the
// nearest existing directory of it; the working directory when it names
// none). False when the query fails.
bool PlatformFreeBytes(const char* path, uint64_t* freeBytes);

// The file system that holds path (the nearest existing directory of it, as
// for PlatformFreeBytes): equal ids are one file system, whose free bytes
// two files on it share. False when the query fails.
bool PlatformFileSystemOf(const char* path, uint64_t* id);

// Calls visit(context, name, size) for every regular file of one directory
// whose name matches the pattern's last component without regard to case
// ("*" any run, "?" one character), in directory order. visit returns false
// to stop. Names are given without directory. Returns the number visited.
typedef bool (*ListVisitor)(void* context, const char* name, uint64_t size);
int PlatformListFiles(const char* pattern, ListVisitor visit, void* context);

// ---- The platform's places -------------------------------------------------

// The running program's own file.
bool PlatformOwnProgramFile(char* out, size_t size);
// The Windows directory W and the system directory W/system, without a final
// separator.
bool PlatformWindowsDirectory(char* out, size_t size);
bool PlatformSystemDirectory(char* out, size_t size);
// The effective user's name; false when there is none or it does not fit.
bool PlatformUserName(char* out, size_t size);
// The processors this process may run on (its affinity; at least 1).
int PlatformProcessorCount();

struct LocalTime {
  int year, month, day, hour, minute, second;
};
void PlatformLocalTime(LocalTime* now);

// ---- Shared libraries and the process ---------------------------------------

// The file name of the codec library on this platform, as it lies beside the
// main program.
extern const char kCodecLibraryName[];
// The system the program runs on, "linux" or "windows": the word of
// split --for, and the folder that holds this system's stubs in the other
// system's install.
extern const char kPlatformName[];

void* PlatformLoadLibrary(const char* path);
void* PlatformLibrarySymbol(void* library, const char* name);
void PlatformFreeLibrary(void* library);
[[noreturn]] void PlatformExit(int status);

// ---- Test seam ---------------------------------------------------------------

// Tests replace a service by setting a hook; a null hook or a zero count means
// the real service. Production code never sets them.
struct PlatformHooks {
  bool (*freeBytes)(const char* path, uint64_t* freeBytes);
  bool (*userName)(char* out, size_t size);
  void (*localTime)(LocalTime* now);
  // Answer of a message box; null means the normal behaviour.
  bool (*messageBox)(const char* text, const char* caption, MessageBoxKind kind);
  // Fail the Nth call of PlatformAlloc (1 = the first), 0 = never.
  long failAllocAt;
  // Every FileWrite fails once this many bytes were written by FileWrite in
  // total (counted from when it was set); 0 = never. Simulates a full disk.
  uint64_t failWritesAfterBytes;
  // Console: when consoleInput is set, lines are read from it instead of
  // standard input, consuming it (the pointer advances and
  // consoleInputLength counts down to end of input); consoleOutput, when set,
  // receives every console byte instead of standard output.
  const char* consoleInput;
  size_t consoleInputLength;
  void (*consoleOutput)(const char* bytes, size_t length);
};
extern PlatformHooks g_platformHooks;
// Restores every service to the real one and resets the counters.
void ResetPlatformHooks();

#endif
