/*
 * Loads a GLSL program from a text file split at its ;vs and ;ps markers and builds it through the
 * render system in postLoad. A later postLoad rebuilds the program and refreshes every uniform
 * location. Named uniform records live in a map keyed by name: the setters reuse one record per
 * name, and pointers into a record stay valid. Textures held by records stay retained until they
 * are replaced or the shader is destroyed.
 */
#include "render/Shader.h"

#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

namespace QeltEngine {

Shader::Shader(const std::string& relativePath, const std::string& cacheKey)
    : Resource(relativePath, cacheKey) {}

Shader::Shader() : Resource("(default shader)", "(default shader)") {}

// Each texture in a record was retained by setTexture, so each is released here. The program is
// deleted only when peekRenderSystem returns a render system.
Shader::~Shader() {
    for (auto& entry : m_uniforms)
        if (entry.second.texture) entry.second.texture->release();
    m_uniforms.clear();
    if (m_program != 0)
        if (RenderSystem* renderSystem = peekRenderSystem()) renderSystem->deleteShaderHandle(m_program);
}

// Example: "x;vsAAA;psBBB" gives vs=1 and ps=7, so the vertex stage is substr(4, 3)="AAA" and the
// pixel stage is "BBB". The ps >= vs+3 test keeps the substring length from going negative when
// ";ps" comes first.
bool Shader::splitSources(const std::string& text, std::string& vertexSource, std::string& pixelSource) {
    const size_t vs = text.find(";vs");
    const size_t ps = text.find(";ps");
    const bool wellFormed = vs != std::string::npos && ps != std::string::npos && ps >= vs + 3;
    vertexSource = wellFormed ? text.substr(vs + 3, ps - (vs + 3)) : std::string();
    pixelSource = ps != std::string::npos ? text.substr(ps + 3) : std::string();
    return wellFormed;
}

// Both sources are cleared first, so a file that can't be opened leaves both stages empty instead
// of keeping earlier text.
void Shader::load() {
    m_vertexSource.clear();
    m_pixelSource.clear();
    DataStream* stream = ResourceManager::getInstance()->openFile(getRelativePath());
    if (!stream) {
        Log::writeError("Shader '%s' can't be opened; it stays empty.", getRelativePath().c_str());
        return;
    }
    std::string text;
    readWholeStream(stream, text);
    stream->release();
    // splitSources fills both outputs even when it returns false, so a file with only ";ps" keeps
    // its pixel stage.
    if (!splitSources(text, m_vertexSource, m_pixelSource))
        Log::writeWarning("Shader '%s' lacks its ;vs and ;ps parts.", getRelativePath().c_str());
}

void Shader::setSources(const std::string& vertexSource, const std::string& pixelSource) {
    m_vertexSource = vertexSource;
    m_pixelSource = pixelSource;
}

void Shader::postLoad() {
    // A second postload comes from the resource manager after the context
    // was recreated: the old program died with the old context.
    const bool reloading = m_postLoaded;
    m_postLoaded = true;
    // Everything is reset before building, so a failed build or a missing render system leaves
    // invalid locations (-1) rather than stale ones from the old context.
    m_program = 0;
    m_vertPositionLocation = m_texCoordsLocation = m_normalsLocation = m_colorLocation = -1;
    RenderSystem* renderSystem = getRenderSystem();
    if (!renderSystem) return;
    // The new program is written into m_program through the reference; 0 means the build failed.
    renderSystem->createShaderHandle(m_program, m_vertexSource.c_str(), m_pixelSource.c_str());
    // A program that failed to build is the empty one: nothing to look up.
    if (m_program != 0) {
        m_vertPositionLocation = renderSystem->getAttribLocation(m_program, "vert_position");
        m_texCoordsLocation = renderSystem->getAttribLocation(m_program, "tex_coords");
        m_normalsLocation = renderSystem->getAttribLocation(m_program, "g_normals");
        m_colorLocation = renderSystem->getUniformLocation(m_program, "g_color");
    }
    // On a first postLoad each record keeps the location that record() found, which is -1 if no
    // program existed yet. Only a rebuild looks every record up again and notifies listeners.
    if (reloading) {
        lookUpLocations();
        onReloaded.notify(this);
    }
}

// m_postLoaded is set first, so postLoad always takes the rebuild path, even if no postLoad ran
// before.
void Shader::reload() {
    m_postLoaded = true;
    postLoad();
}

// Without a render system or a built program every location becomes -1, so no location from an old
// program is kept.
void Shader::lookUpLocations() {
    RenderSystem* renderSystem = getRenderSystem();
    for (auto& entry : m_uniforms)
        entry.second.location = renderSystem && m_program != 0
                                     ? renderSystem->getUniformLocation(m_program, entry.first.c_str())
                                     : -1;
}

// Finds or creates the record for a name, and leaves values already in an existing record
// untouched. A new record's location is looked up only when a program exists; otherwise it stays
// -1 until a rebuild.
ShaderUniform& Shader::record(const std::string& name) {
    auto it = m_uniforms.find(name);
    if (it != m_uniforms.end()) return it->second;
    ShaderUniform& uniform = m_uniforms[name];
    RenderSystem* renderSystem = getRenderSystem();
    if (renderSystem && m_program != 0)
        uniform.location = renderSystem->getUniformLocation(m_program, name.c_str());
    return uniform;
}

void Shader::setInt(const std::string& name, int value) {
    ShaderUniform& u = record(name);
    u.kind = SUT_INT;
    u.intValue = value;
}

void Shader::setFloat(const std::string& name, float value) {
    ShaderUniform& u = record(name);
    u.kind = SUT_FLOAT;
    u.floatValue = value;
}

void Shader::setMatrix(const std::string& name, const Matrix44* matrix) {
    ShaderUniform& u = record(name);
    u.kind = SUT_MATRIX;
    u.matrix = matrix;
}

// The new texture is retained before the old one is released, so setting the same texture again
// never drops its last reference in between.
void Shader::setTexture(const std::string& name, Texture* texture) {
    ShaderUniform& u = record(name);
    u.kind = SUT_TEXTURE;
    if (texture) texture->retain();
    if (u.texture) u.texture->release();
    u.texture = texture;
}

void Shader::setMatrixSemantic(const std::string& name, MatrixSemantic semantic) {
    ShaderUniform& u = record(name);
    u.kind = SUT_MATRIX_SEMANTIC;
    u.semantic = semantic;
}

void Shader::setIntByRef(const std::string& name, const int& value) {
    ShaderUniform& u = record(name);
    u.kind = SUT_INT_REF;
    u.intRef = &value;
}

void Shader::setFloatByRef(const std::string& name, const float& value) {
    ShaderUniform& u = record(name);
    u.kind = SUT_FLOAT_REF;
    u.floatRef = &value;
}

// The reference points at the record's own field, which stays valid because map entries never
// move.
void Shader::setIntByValueRef(const std::string& name, int value) {
    ShaderUniform& u = record(name);
    u.ownInt = value;
    u.kind = SUT_INT_REF;
    u.intRef = &u.ownInt;
}

void Shader::setFloatByValueRef(const std::string& name, float value) {
    ShaderUniform& u = record(name);
    u.ownFloat = value;
    u.kind = SUT_FLOAT_REF;
    u.floatRef = &u.ownFloat;
}

void Shader::setMatrixCopy(const std::string& name, const Matrix44& matrix) {
    ShaderUniform& u = record(name);
    u.ownMatrix = matrix;
    u.kind = SUT_MATRIX;
    u.matrix = &u.ownMatrix;
}

} // namespace QeltEngine
