#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "resources/ImageCodecs.h"
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace QeltEngine {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    void (*standardEmit)(j_common_ptr, int) = nullptr;
};

void jpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void jpegOutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Log::writeDebug("resources", "libjpeg: %s", text);
}

// In-memory source: a file cut short gets an end-of-image marker, so libjpeg
// fills in the rest of the picture after its premature-end warning.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

// Set when the data ran out before the end-of-image marker.
thread_local bool t_endedEarly = false;
// Set when a scan's coded data stopped short of its picture (libjpeg met a
// marker where coefficients belonged): a whole file whose frame header claims
// more than its scans hold, or a cut one.
thread_local bool t_scanShort = false;

void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) t_scanShort = true;
    reinterpret_cast<JpegErrorManager*>(cinfo->err)->standardEmit(cinfo, level);
}

boolean sourceFill(j_decompress_ptr cinfo) {
    t_endedEarly = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void sourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        sourceFill(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

struct JpegDecodeState {
    JpegErrorManager error;
    jpeg_decompress_struct cinfo;
    jpeg_source_mgr source;
    bool created = false;
    std::vector<uint8_t> fileBytes;
    uint8_t* pixels = nullptr;
    std::vector<uint8_t> row;
    ~JpegDecodeState() {
        if (created) jpeg_destroy_decompress(&cinfo);
        delete[] pixels;
    }
};

// The error manager that turns libjpeg's fatal errors into a jump back to the
// caller's setjmp, which must be set before jpeg_create_decompress.
void useErrorManager(JpegDecodeState& state) {
    state.cinfo.err = jpeg_std_error(&state.error.base);
    state.error.base.error_exit = jpegErrorExit;
    state.error.base.output_message = jpegOutputMessage;
    state.error.standardEmit = state.error.base.emit_message;
    state.error.base.emit_message = jpegEmitMessage;
}

// What libjpeg may take for itself while decoding. A file of several scans
// (progressive ones) keeps every coefficient of the picture until its last
// scan: two bytes for each of 64 per 8x8 block of each component.
constexpr uint64_t kMaxJpegWorkingBytes = 512ull << 20;

uint64_t coefficientBytes(jpeg_decompress_struct& cinfo) {
    if (!jpeg_has_multiple_scans(&cinfo)) return 0;
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // Rounded up to whole rows and columns of sampling units.
        const uint64_t h = static_cast<uint64_t>(comp.h_samp_factor), v = static_cast<uint64_t>(comp.v_samp_factor);
        blocks += (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v);
    }
    return blocks * DCTSIZE2 * sizeof(JCOEF);
}

// Checks the frame header read by jpeg_read_header before libjpeg takes any
// memory for the picture: a side out of range is a fatal error; so is a
// picture of several scans whose coefficients would pass the working budget,
// reported first under the file's name. libjpeg is also held to that budget
// for anything else it takes. Gives the coefficients' bytes (0 for a file of
// one scan).
uint64_t checkHeader(JpegDecodeState& state, const char* name, bool report) {
    jpeg_decompress_struct& cinfo = state.cinfo;
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxDecodedImageSide ||
        cinfo.image_height > kMaxDecodedImageSide) {
        if (report)
            Log::writeError("JPEG '%s' claims %u x %u, outside 1 to %u a side: refused.", name, cinfo.image_width,
                            cinfo.image_height, kMaxDecodedImageSide);
        ERREXIT1(&cinfo, JERR_IMAGE_TOO_BIG, kMaxDecodedImageSide);
    }
    const uint64_t coefficients = coefficientBytes(cinfo);
    if (coefficients > kMaxJpegWorkingBytes) {
        if (report)
            Log::writeError("JPEG '%s' (%u x %u, several scans) needs %llu MB to decode, more than %llu MB: refused.",
                            name, cinfo.image_width, cinfo.image_height,
                            static_cast<unsigned long long>(coefficients >> 20),
                            static_cast<unsigned long long>(kMaxJpegWorkingBytes >> 20));
        ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(kMaxJpegWorkingBytes + (64ull << 20));
    return coefficients;
}

// Decoding reads from bytes already in memory.
void useMemorySource(JpegDecodeState& state, const std::vector<uint8_t>& bytes) {
    state.source.init_source = sourceInit;
    state.source.fill_input_buffer = sourceFill;
    state.source.skip_input_data = sourceSkip;
    state.source.resync_to_restart = jpeg_resync_to_restart;
    state.source.term_source = sourceTerm;
    state.source.next_input_byte = bytes.data();
    state.source.bytes_in_buffer = bytes.size();
    state.cinfo.src = &state.source;
}

struct JpegWriteState {
    JpegErrorManager error;
    jpeg_compress_struct cinfo;
    bool created = false;
    FILE* file = nullptr;
    ~JpegWriteState() {
        if (created) jpeg_destroy_compress(&cinfo);
        if (file) fclose(file);
    }
};

// Whether the data holds the whole picture: a decoding at an eighth of the
// size (every coded block is still read, only the output is small) into one
// row. A header may claim a huge picture that a few kilobytes fill with grey;
// a picture that large is only made once its data is known to be there.
bool decodesWhole(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<JpegDecodeState> holder(new JpegDecodeState);
    JpegDecodeState& probe = *holder;
    useErrorManager(probe);
    if (setjmp(probe.error.jump)) return false;
    jpeg_create_decompress(&probe.cinfo);
    probe.created = true;
    useMemorySource(probe, bytes);
    t_endedEarly = false;
    t_scanShort = false;
    jpeg_read_header(&probe.cinfo, TRUE);
    checkHeader(probe, "", false);
    probe.cinfo.scale_num = 1;
    probe.cinfo.scale_denom = 8;
    jpeg_start_decompress(&probe.cinfo);
    probe.row.resize(static_cast<size_t>(probe.cinfo.output_width) * probe.cinfo.output_components);
    while (!t_endedEarly && probe.cinfo.output_scanline < probe.cinfo.output_height) {
        JSAMPROW rowPointer = probe.row.data();
        if (jpeg_read_scanlines(&probe.cinfo, &rowPointer, 1) != 1) return false;
    }
    return !t_endedEarly && !t_scanShort;
}

// The probe above, leaving the caller's own end-of-data flag as it was.
bool dataCoversImage(const std::vector<uint8_t>& bytes) {
    const bool callerEndedEarly = t_endedEarly;
    const bool whole = decodesWhole(bytes);
    t_endedEarly = callerEndedEarly;
    return whole;
}

} // namespace

uint8_t* decodeJpegImage(DataStream* stream, TextureSize& imageSize, TextureSize& textureSize,
                         bool rgb, uint32_t& memory) {
    const char* name = stream->getName().c_str();
    std::unique_ptr<JpegDecodeState> holder(new JpegDecodeState);
    JpegDecodeState& state = *holder;

    uint32_t size = stream->getSize();
    if (size > kMaxWholeFileBytes) {
        Log::writeError("Picture '%s' is larger than %llu bytes.", name,
                        static_cast<unsigned long long>(kMaxWholeFileBytes));
        return nullptr;
    }
    state.fileBytes.resize(size);
    int32_t got = size ? stream->read(state.fileBytes.data(), size) : 0;
    state.fileBytes.resize(got > 0 ? static_cast<size_t>(got) : 0);

    useErrorManager(state);
    if (setjmp(state.error.jump)) {
        Log::writeError("Error decoding '%s'.", name);
        return nullptr;
    }
    jpeg_create_decompress(&state.cinfo);
    state.created = true;
    useMemorySource(state, state.fileBytes);

    t_endedEarly = false;
    jpeg_read_header(&state.cinfo, TRUE);
    const uint64_t coefficients = checkHeader(state, name, true);
    // CMYK and YCCK files come out as CMYK and are converted below; everything
    // else (grey, YCbCr, RGB) is converted by libjpeg straight into the texture
    // layout.
    const bool cmyk = state.cinfo.jpeg_color_space == JCS_CMYK ||
                      state.cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk) state.cinfo.out_color_space = JCS_CMYK;
    else state.cinfo.out_color_space = rgb ? JCS_RGB : JCS_EXT_RGBA;
    // The picture's size is known from the header; a picture is only begun
    // once its memory is known to be meant.
    jpeg_calc_output_dimensions(&state.cinfo);

    const uint32_t width = state.cinfo.output_width;
    const uint32_t height = state.cinfo.output_height;
    const uint32_t bpp = rgb ? 3 : 4;
    const int components = state.cinfo.output_components;
    // The sides were checked with the header (the picture is not scaled).
    if (components != (cmyk ? 4 : static_cast<int>(bpp))) ERREXIT(&state.cinfo, JERR_CONVERSION_NOTIMPL);

    TextureSize texSize = textureSizeForImage(width, height);
    const uint64_t bytes = static_cast<uint64_t>(texSize.width) * texSize.height * bpp;
    if (texSize.width < width || texSize.height < height || bytes > 0xFFFFFFFFull)
        ERREXIT(&state.cinfo, JERR_CONVERSION_NOTIMPL);
    // Very large pictures are allowed, but they are rarely meant: a header
    // that claims them in a small file is a damaged or hostile one, refused
    // before the memory is taken (the texture's, or the coefficients of a
    // file of several scans).
    if (bytes >= (256ull << 20) || coefficients >= (128ull << 20)) {
        if (!dataCoversImage(state.fileBytes)) {
            Log::writeError("JPEG '%s' claims %u x %u but its data ends early: refused.", name, width, height);
            return nullptr;
        }
        if (bytes >= (256ull << 20))
            Log::writeWarning("JPEG '%s' is %u x %u: it takes a %llu MB texture.", name, width, height,
                              static_cast<unsigned long long>(bytes >> 20));
    }
    jpeg_start_decompress(&state.cinfo);
    state.pixels = new (std::nothrow) uint8_t[bytes]();
    if (!state.pixels) ERREXIT1(&state.cinfo, JERR_OUT_OF_MEMORY, 0);
    const size_t stride = static_cast<size_t>(texSize.width) * bpp;
    // Adobe writes CMYK inverted; other writers store plain ink amounts.
    const bool inverted = state.cinfo.saw_Adobe_marker;
    if (cmyk) state.row.resize(static_cast<size_t>(width) * 4);

    while (state.cinfo.output_scanline < height) {
        uint8_t* target = state.pixels + state.cinfo.output_scanline * stride;
        JSAMPROW rowPointer = cmyk ? state.row.data() : target;
        if (jpeg_read_scanlines(&state.cinfo, &rowPointer, 1) != 1) break;
        if (!cmyk) continue;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* in = &state.row[x * 4];
            uint8_t* out = target + x * bpp;
            unsigned c = in[0], m = in[1], yl = in[2], k = in[3];
            if (!inverted) { c = 255 - c; m = 255 - m; yl = 255 - yl; k = 255 - k; }
            out[0] = static_cast<uint8_t>(c * k / 255);
            out[1] = static_cast<uint8_t>(m * k / 255);
            out[2] = static_cast<uint8_t>(yl * k / 255);
            if (bpp == 4) out[3] = 255;
        }
    }
    jpeg_finish_decompress(&state.cinfo);
    if (t_endedEarly)
        Log::writeWarning("JPEG '%s' ends before its image does; the missing part is left grey.", name);

    imageSize = TextureSize{width, height};
    textureSize = texSize;
    memory = static_cast<uint32_t>(bytes);
    uint8_t* result = state.pixels;
    state.pixels = nullptr;
    return result;
}

bool writeJpegFile(const uint8_t* rgbPixels, uint32_t width, uint32_t height,
                   const std::string& path) {
    if (!rgbPixels || width == 0 || height == 0) {
        Log::writeError("Error writing JPEG file '%s': empty image.", path.c_str());
        return false;
    }
    std::unique_ptr<JpegWriteState> holder(new JpegWriteState);
    JpegWriteState& state = *holder;
    state.file = fopen(path.c_str(), "wb");
    if (!state.file) {
        Log::writeError("Error writing JPEG file '%s': can't be opened.", path.c_str());
        return false;
    }
    state.cinfo.err = jpeg_std_error(&state.error.base);
    state.error.base.error_exit = jpegErrorExit;
    state.error.base.output_message = jpegOutputMessage;
    if (setjmp(state.error.jump)) {
        Log::writeError("Error writing JPEG file '%s'.", path.c_str());
        return false;
    }
    jpeg_create_compress(&state.cinfo);
    state.created = true;
    jpeg_stdio_dest(&state.cinfo, state.file);
    state.cinfo.image_width = width;
    state.cinfo.image_height = height;
    state.cinfo.input_components = 3;
    state.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&state.cinfo);
    jpeg_set_quality(&state.cinfo, 90, FALSE);
    jpeg_start_compress(&state.cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (state.cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(rgbPixels) +
                       (height - 1 - state.cinfo.next_scanline) * stride;
        jpeg_write_scanlines(&state.cinfo, &row, 1);
    }
    jpeg_finish_compress(&state.cinfo);
    FILE* file = state.file;
    state.file = nullptr;
    if (fclose(file) != 0) {
        Log::writeError("Error writing JPEG file '%s'.", path.c_str());
        return false;
    }
    return true;
}

} // namespace QeltEngine
