#pragma once
#include <cstdint>

namespace QeltEngine {

// The engine's audio output library: one output device, in-memory samples
// played on a few channels each, and streams decoded while they play from
// file callbacks. Handles are 32-bit and 0 is never a valid one, so a caller
// may pass a failed handle along: the call fails with ERROR_HANDLE and does
// nothing else. Every function sets the calling thread's error code
// (errorGetCode), ERROR_OK on success.
//
// Output is mixed on SDL's audio thread at the frequency given to init.
// Device 0 is the "no sound" device: nothing is opened and the mixer only
// advances through mixerRender, which tests use to step it deterministically.
//
// Ogg Vorbis and RIFF WAV (PCM 8/16/24/32-bit and 32-bit float, mono or
// stereo) are recognised by their content, whatever the file is called.
namespace AudioLibrary {

using Handle = uint32_t;   // sample, channel or stream
using SyncHandle = uint32_t;

// getVersion: the high word is the major.minor interface version (2.4).
constexpr uint32_t VERSION = 0x02040000;

// Error codes (errorGetCode).
enum Error : int {
    ERROR_OK = 0,
    ERROR_MEM = 1,        // out of memory
    ERROR_FILEOPEN = 2,   // the file callbacks gave no data
    ERROR_DRIVER = 3,     // no audio driver or device could be opened
    ERROR_HANDLE = 5,     // not a valid handle (0 included)
    ERROR_FORMAT = 6,     // a sample format the mixer can't play
    ERROR_POSITION = 7,   // position outside the channel's data
    ERROR_INIT = 8,       // init has not succeeded
    ERROR_START = 9,      // the output could not be started
    ERROR_ALREADY = 14,   // already initialised / already paused
    ERROR_NOCHAN = 18,    // no free channel of the sample
    ERROR_ILLTYPE = 19,   // unknown attribute or sync type
    ERROR_ILLPARAM = 20,  // a parameter out of range
    ERROR_DEVICE = 23,    // no such device number
    ERROR_NOPLAY = 24,    // the channel is not playing
    ERROR_NOTAVAIL = 37,  // not available for this handle or mode
    ERROR_DECODE = 38,    // the data broke off while decoding
    ERROR_FILEFORM = 41,  // not a recognised or a damaged audio file
    ERROR_UNKNOWN = -1,
};

// Flags of samples, streams and channels.
constexpr uint32_t SAMPLE_LOOP = 4;            // the channel starts over at its end
constexpr uint32_t SAMPLE_OVER_VOL = 0x10000;  // a full sample takes its quietest channel
constexpr uint32_t SAMPLE_OVER_POS = 0x20000;  // ... or the one that has played longest

// Channel attributes.
constexpr uint32_t ATTRIB_VOL = 2;   // linear volume; above 1 amplifies

// Position modes.
constexpr uint32_t POS_BYTE = 0;     // bytes of the decoded data at 16 bits per value

// channelIsActive results.
constexpr uint32_t ACTIVE_STOPPED = 0;
constexpr uint32_t ACTIVE_PLAYING = 1;
constexpr uint32_t ACTIVE_PAUSED = 3;

// File access systems of streamCreateFileUser.
constexpr uint32_t STREAMFILE_NOBUFFER = 0;
constexpr uint32_t STREAMFILE_BUFFER = 1;

// Sync types.
constexpr uint32_t SYNC_END = 2;

// The caller's file for a stream. The library calls these on its mixing
// thread while the stream plays, and on the creating thread while it opens.
struct FileProcs {
    // Called once when the library has finished with the file.
    void (*close)(void* user);
    // Total size in bytes.
    uint64_t (*length)(void* user);
    // Bytes read into buffer; 0 at the end, negative on an error.
    int32_t (*read)(void* buffer, uint32_t length, void* user);
    // Absolute byte offset; true when the file is now there.
    bool (*seek)(uint64_t offset, void* user);
};

// Called when a channel reaches its end (also at each pass of a looping
// channel). Runs on the mixing thread (or inside mixerRender) after the mix,
// with no lock of the library held. It may call the channel functions, but
// not init, free, start or pause (those wait for the mixing thread).
using SyncProc = void (*)(SyncHandle sync, Handle channel, uint32_t data, void* user);

uint32_t getVersion();
int errorGetCode();

// device -1: the default output; 0: no sound (mixerRender only); n >= 1: the
// n-th playback device. freq: the mixing frequency. window and clsid are
// accepted for the calling convention and not needed.
bool init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid);
// Releases the device and every sample, channel and stream.
bool free();
// Resume / pause all output. Channels keep their own states.
bool start();
bool pause();

// Makes a sample of a whole file in memory (mem true; file points at the
// data, offset bytes in, length bytes long). max: plays at once (1..65535).
Handle sampleLoad(bool mem, const void* file, uint64_t offset, uint32_t length,
                  uint32_t max, uint32_t flags);
// A channel of the sample ready to play from its start. A sample whose max
// channels all sound takes one over as its flags say, else ERROR_NOCHAN.
Handle sampleGetChannel(Handle sample, bool onlyNew);
bool sampleStop(Handle sample);
bool sampleFree(Handle sample);

// A stream decoded from the caller's file; created stopped. Its first
// block is decoded here, on the calling thread.
Handle streamCreateFileUser(uint32_t system, uint32_t flags, const FileProcs* procs, void* user);
// Once this returns, the library never touches the stream's file again.
bool streamFree(Handle stream);
// Lets go of a stream's file and decoder while it is silent: the stream
// stops and, once this returns, the library never touches the file again
// (the reader has called its close). The handle stays: its volume, flags,
// length and position are kept and answered, a position can still be set,
// and a stream that broke off still says so. channelPlay fails with
// ERROR_NOTAVAIL until streamReopenFile gives it a file. Closing a closed
// stream does nothing.
bool streamCloseFile(Handle stream);
// Gives a closed stream its file again (the same data or a newer version of
// it): decoding starts over, at the kept position when the file reaches it,
// else at its start; length and layout are the new file's. The stream stays
// stopped. On a failure (the codes of streamCreateFileUser; ERROR_ALREADY
// for a stream that has its file) the stream stays as it was.
bool streamReopenFile(Handle stream, uint32_t system, const FileProcs* procs, void* user);

// restart: from the beginning; else a paused channel resumes and a stopped
// one plays on from its position (from the start once it has played out).
bool channelPlay(Handle channel, bool restart);
bool channelPause(Handle channel);
bool channelStop(Handle channel);
// A sample handle answers for all its channels. A stream that stopped
// because its data could not be decoded any further (damage past its
// headers) gives ACTIVE_STOPPED with the error ERROR_DECODE, until it plays
// again from a position.
uint32_t channelIsActive(Handle channel);
bool channelSetAttribute(Handle channel, uint32_t attrib, float value);
bool channelGetAttribute(Handle channel, uint32_t attrib, float* value);
// Changes the flags under mask (only SAMPLE_LOOP may change); the flags
// after the change, or 0xFFFFFFFF on an error.
uint32_t channelFlags(Handle channel, uint32_t flags, uint32_t mask);
// In bytes (POS_BYTE); (uint64_t)-1 on an error or when not known.
uint64_t channelGetPosition(Handle channel, uint32_t mode);
uint64_t channelGetLength(Handle channel, uint32_t mode);
bool channelSetPosition(Handle channel, uint64_t position, uint32_t mode);
// Negative on an error.
double channelBytes2Seconds(Handle channel, uint64_t bytes);
// (uint64_t)-1 on an error; whole frames.
uint64_t channelSeconds2Bytes(Handle channel, double seconds);

SyncHandle channelSetSync(Handle channel, uint32_t type, uint64_t param, SyncProc proc, void* user);

// Mixes the next frames of output into out (interleaved stereo float at the
// init frequency) as the device would, advancing every playing channel.
// While the output is paused it writes silence and advances nothing.
bool mixerRender(float* out, uint32_t frames);

} // namespace AudioLibrary
} // namespace QeltEngine
