// Video playback throughput on one core: decode + convert + upload frames per
// second for VP8 (WebM) and Theora (Ogg) clips at 640x360 and 1280x720, and
// the YUV to RGBA conversion alone beside libyuv's on the same frames.
// The clips are made with ffmpeg (a development tool) into a temporary folder.
#include "media/OggVideoDecoder.h"
#include "media/WebmVideoDecoder.h"
#include "media/YuvConversion.h"
#include "render/RenderSystem.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "support/HiddenGLWindow.h"

#include <GL/glew.h>
#include <libyuv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

// Each clip is testsrc2 at this rate for kClipSeconds, so 30 × 4 = 120 frames. The realtime column
// divides play fps by this rate: 2.0 means decoding runs twice as fast as playback needs.
constexpr int kClipFps = 30;
constexpr int kClipSeconds = 4;

// The epoch of steady_clock is unspecified, so only differences between two calls mean anything.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// An existing file is kept, so a later run reuses the clips in the same temporary folder. A name
// containing ".webm" gets VP8; any other name gets Theora. Widths above 640 get 2M, so 1280x720 is
// encoded at 2M and 640x360 at 800k.
bool makeClip(const std::string& folder, const std::string& name, int w, int h) {
    const std::string out = folder + "/" + name;
    if (std::filesystem::exists(out)) return true;
    const bool webm = name.find(".webm") != std::string::npos;
    const std::string codec = webm ? "-c:v libvpx -b:v " + std::string(w > 640 ? "2M" : "800k") + " -auto-alt-ref 0"
                                   : "-c:v libtheora -q:v 6";
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=" + std::to_string(w) + "x" +
                            std::to_string(h) + ":r=" + std::to_string(kClipFps) + ":d=" +
                            std::to_string(kClipSeconds) + " -pix_fmt yuv420p " + codec + " '" + out + "'";
    // Any nonzero status fails the clip, including a shell that cannot find ffmpeg.
    return std::system(cmd.c_str()) == 0;
}

// Holds a tightly packed I420 frame: Y has width bytes per row, U and V have (width+1)/2 bytes per
// row over (height+1)/2 rows. planes() points into the vectors, so its result is valid only while
// this copy lives unchanged.
struct PlanesCopy {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
    VideoFramePlanes planes() {
        VideoFramePlanes p;
        p.planes[0] = y.data();
        p.planes[1] = u.data();
        p.planes[2] = v.data();
        p.strides[0] = width;
        // Odd widths round the chroma rows up: 641 gives 321.
        p.strides[1] = p.strides[2] = (width + 1) / 2;
        return p;
    }
};

// Copies row by row because the decoder's strides can exceed the width. At 640x360 that is 230400
// Y bytes, and 320 × 180 = 57600 bytes each for U and V.
PlanesCopy copyPlanes(const VideoFramePlanes& p, int w, int h) {
    PlanesCopy c;
    c.width = w;
    c.height = h;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    c.y.resize(static_cast<size_t>(w) * h);
    c.u.resize(static_cast<size_t>(cw) * ch);
    c.v.resize(c.u.size());
    for (int r = 0; r < h; ++r) std::copy(p.planes[0] + r * p.strides[0], p.planes[0] + r * p.strides[0] + w, &c.y[r * w]);
    for (int r = 0; r < ch; ++r) {
        std::copy(p.planes[1] + r * p.strides[1], p.planes[1] + r * p.strides[1] + cw, &c.u[r * cw]);
        std::copy(p.planes[2] + r * p.strides[2], p.planes[2] + r * p.strides[2] + cw, &c.v[r * cw]);
    }
    return c;
}

// Uses the same ".webm" test as makeClip, so each clip goes to the decoder for the codec it was
// made with.
std::unique_ptr<VideoDecoder> decoderFor(const std::string& name) {
    if (name.find(".webm") != std::string::npos) return std::unique_ptr<VideoDecoder>(new WebmVideoDecoder());
    return std::unique_ptr<VideoDecoder>(new OggVideoDecoder());
}

// Decodes the clip twice. The first pass times decode, conversion and upload together. The second
// pass keeps each frame's planes, so the conversion can then be timed alone, against libyuv, on
// identical input.
void benchClip(const std::string& name, int w, int h) {
    // Playback: every frame decoded, converted and uploaded to a texture.
    std::unique_ptr<VideoDecoder> d = decoderFor(name);
    if (!d->open(name.c_str())) {
        std::printf("%-18s does not open\n", name.c_str());
        return;
    }
    // The decoder is given the texture's own width and height, which can differ from the clip's.
    RefPtr<Texture> texture = ResourceManager::getInstance()->createTexture(" bench video", w, h, TPF_RGBA);
    const int size[2] = {texture->getTextureWidth(), texture->getTextureHeight()};
    int frames = 0;
    const double start = nowMs();
    unsigned char* rgba = nullptr;
    while (d->getFrameRGBA(&rgba, size)) {
        texture->updateContent(rgba);
        ++frames;
    }
    // Waits for the driver, so the queued uploads are counted in playMs.
    glFinish();
    const double playMs = nowMs() - start;
    d->close();

    // The same frames' planes, for the conversion alone.
    std::vector<PlanesCopy> copies;
    // The first decoder has reached the end of the stream, so a fresh one starts again from the
    // first frame.
    d = decoderFor(name);
    d->open(name.c_str());
    VideoFramePlanes p;
    while (d->decodeNextFrame(&p)) copies.push_back(copyPlanes(p, w, h));
    d->close();

    YuvTables tables;
    buildYuvTables(tables);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    // Each figure is the best of three passes over all frames, which keeps other load on the
    // machine out of the result.
    const int reps = 3;
    double ours = 1e30, theirs = 1e30;
    for (int r = 0; r < reps; ++r) {
        double t0 = nowMs();
        for (PlanesCopy& c : copies)
            convertYuvToRgba(tables, c.planes(), w, h, out.data(), w * 4, Vector2f(0, 0));
        ours = std::min(ours, nowMs() - t0);
        t0 = nowMs();
        // libyuv's "ABGR" is R, G, B, A in memory, the order written here.
        for (PlanesCopy& c : copies)
            libyuv::I420ToABGR(c.y.data(), w, c.u.data(), (w + 1) / 2, c.v.data(), (w + 1) / 2, out.data(), w * 4, w, h);
        theirs = std::min(theirs, nowMs() - t0);
    }
    // For example, 120 frames in 500 ms gives 240 fps, shown as 8.0x realtime. Both conversion
    // columns are per frame, and a ratio below 1 means the engine's conversion was faster.
    const double fps = frames * 1000.0 / playMs;
    const double n = static_cast<double>(copies.size());
    std::printf("%-18s %6d %10.1f %9.1fx %12.3f %12.3f %8.2f\n", name.c_str(), frames, fps, fps / kClipFps,
                ours / n, theirs / n, ours / theirs);
    // Each row shows as soon as its clip is done, even when output is piped.
    std::fflush(stdout);
}

} // namespace

// The clips are made before any window opens. The render system has to be set before benchClip
// creates textures through the resource manager.
int main() {
    const std::string folder = (std::filesystem::temp_directory_path() / "qelt-video-bench").string();
    std::filesystem::create_directories(folder);
    struct Clip { const char* name; int w, h; };
    const Clip clips[] = {{"vp8-640x360.webm", 640, 360}, {"vp8-1280x720.webm", 1280, 720},
                          {"theora-640x360.ogv", 640, 360}, {"theora-1280x720.ogv", 1280, 720}};
    for (const Clip& c : clips)
        if (!makeClip(folder, c.name, c.w, c.h)) {
            std::fprintf(stderr, "could not make %s with ffmpeg\n", c.name);
            return 1;
        }

    std::string error;
    if (!QeltTest::openHiddenGLWindow("video bench", 640, 360, &error).engineWindow) {
        std::fprintf(stderr, "no GL window: %s\n", error.c_str());
        return 1;
    }
    RenderSystemOGL renderer;
    renderer.init();
    setRenderSystem(&renderer);
    ResourceManager::getInstance()->setResourceRoot(folder + "/");

    // The column widths here match the row format in benchClip.
    std::printf("%-18s %6s %10s %10s %12s %12s %8s\n", "clip", "frames", "play fps", "realtime",
                "convert ms", "libyuv ms", "ratio");
    for (const Clip& c : clips) benchClip(c.name, c.w, c.h);
    // The renderer is detached before it goes out of scope.
    setRenderSystem(nullptr);
    return 0;
}
