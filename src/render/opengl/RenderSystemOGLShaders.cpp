// GLSL programs: building them and feeding their uniforms at draw time.
#include "render/opengl/RenderSystemOGL.h"

#include "foundation/Log.h"
#include "render/Shader.h"
#include "resources/Texture.h"

#include <GL/glew.h>

namespace QeltEngine {

namespace {

// Compiles one stage; 0 after writing the stage's error row.
GLuint compileStage(GLenum stage, const char* source, const char* errorFormat) {
    // A null pointer and an empty string are both treated as a missing stage, so glCreateShader is
    // never called for them.
    if (!source || !*source) {
        // Nothing to compile (the file lacked this stage's marker): the same
        // report as a driver refusal, with the reason in place of its log.
        Log::writeError(errorFormat, "empty source");
        return 0;
    }
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    // The driver log is cut to 2047 characters plus the terminator that glGetShaderInfoLog writes.
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    Log::writeError(errorFormat, log);
    // The failed shader object is deleted here, so callers only need to clean up stages that
    // succeeded.
    glDeleteShader(shader);
    return 0;
}

} // namespace

void RenderSystemOGL::createShaderHandle(uint32_t& program, const char* vertexSource,
                                         const char* pixelSource) {
    // Cleared first, so every early return below leaves the caller with 0, which stands for no
    // program.
    program = 0;
    // The check on glCreateShader is for the loaded entry point, which is null when the driver
    // does not expose it.
    if (!m_useShaders || !m_glReady || !glCreateShader) return;
    // Batched geometry is drawn before GL objects change, so queued draws finish with the state
    // they were recorded under.
    flushBatch();
    checkGLError("createShaderHandle first");
    GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexSource, "Vertex Shader Compile error  %s");
    if (!vertex) return;
    GLuint pixel = compileStage(GL_FRAGMENT_SHADER, pixelSource, "Pixel Shader Compile error  %s");
    if (!pixel) {
        // The vertex stage compiled but will never be attached, so it is deleted here to avoid
        // leaking it.
        glDeleteShader(vertex);
        return;
    }
    GLuint linked = glCreateProgram();
    glAttachShader(linked, vertex);
    glAttachShader(linked, pixel);
    glLinkProgram(linked);
    checkGLError("createShaderHandle");
    GLint status = GL_FALSE;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        // A program that did not link would make every draw with it fail;
        // the empty program lets the surface draw through the fixed pipeline.
        char log[2048] = {};
        glGetProgramInfoLog(linked, sizeof(log), nullptr, log);
        Log::writeError("Shader Link error  %s", log);
        // deleteShaderHandle also deletes both attached stages, because it looks them up with
        // glGetAttachedShaders.
        deleteShaderHandle(linked);
        return;
    }
    // On success both stages stay attached to the program; deleteShaderHandle finds and deletes
    // them later.
    program = linked;
}

void RenderSystemOGL::deleteShaderHandle(uint32_t program) {
    if (!m_useShaders || !m_glReady || !glDeleteProgram || program == 0) return;
    flushBatch();
    // If the program is the one in use, it is unbound first, so m_currentShader never points at a
    // deleted program.
    if (m_currentShader && m_currentShader->getProgram() == program) {
        glUseProgram(0);
        m_currentShader = nullptr;
    }
    // At most 8 attached shaders are fetched and deleted; createShaderHandle attaches two.
    GLuint attached[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, attached);
    for (GLsizei i = 0; i < count; ++i) glDeleteShader(attached[i]);
    glDeleteProgram(program);
}

int32_t RenderSystemOGL::getAttribLocation(uint32_t program, const char* name) {
    // Returns -1 when shaders are off, which is the same value GL returns for a name it cannot
    // find.
    if (!m_useShaders || !m_glReady) return -1;
    const int32_t location = glGetAttribLocation(program, name);
    if (location == -1) Log::writeError("can't get UniformLocation %s", name);
    return location;
}

int32_t RenderSystemOGL::getUniformLocation(uint32_t program, const char* name) {
    if (!m_useShaders || !m_glReady) return -1;
    const int32_t location = glGetUniformLocation(program, name);
    if (location == -1) Log::writeError("can't get UniformLocation %s", name);
    return location;
}

// Walks the shader's uniforms and sends each one's current value. Texture uniforms get consecutive
// units from 0 in the map's iteration order: with two textures, the first gets unit 0 and the
// second unit 1.
void RenderSystemOGL::setShaderConsts(Shader* shader, const Matrix44& world, const Matrix44& projection) {
    if (!shader) return;
    GLint unit = 0;
    auto sendMatrix = [this](GLint location, const Matrix44& matrix) {
        glUniformMatrix4fv(location, 1, GL_FALSE, matrix.m);
        checkGLError("setShaderConsts glUniformMatrix4fv");
    };
    for (const auto& entry : shader->getUniforms()) {
        const ShaderUniform& u = entry.second;
        switch (u.kind) {
        case SUT_INT: glUniform1i(u.location, u.intValue); break;
        // Reference kinds are read through their pointer at draw time, so the latest value is
        // sent. A null pointer sends 0.
        case SUT_INT_REF: glUniform1i(u.location, u.intRef ? *u.intRef : 0); break;
        case SUT_FLOAT: glUniform1f(u.location, u.floatValue); break;
        case SUT_FLOAT_REF: glUniform1f(u.location, u.floatRef ? *u.floatRef : 0.0f); break;
        case SUT_MATRIX:
            // A null matrix sends nothing, so the uniform keeps whatever value it last had.
            if (u.matrix) glUniformMatrix4fv(u.location, 1, GL_FALSE, u.matrix->m);
            break;
        case SUT_TEXTURE:
            // The unit is made active before bindTexture, so the texture lands on that unit. A
            // null texture binds name 0.
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glUniform1i(u.location, unit);
            unit += 1;
            bindTexture(u.texture ? u.texture->getTextureHandle() : 0);
            break;
        case SUT_MATRIX_SEMANTIC:
            switch (u.semantic) {
            case EMatrixWorld: sendMatrix(u.location, world); break;
            case EMatrixProj: sendMatrix(u.location, projection); break;
            case EMatrixView:
                // The camera's view joins with the 3D path; without a camera
                // nothing is sent.
                break;
            case EMatrixWorldInverseTransposed: {
                Matrix44 inverse;
                world.invert(inverse);
                // Inverse of the world matrix, transposed.
                sendMatrix(u.location, inverse.transposed());
                break;
            }
            default: break;
            }
            break;
        }
    }
    // Unit 0 is restored so texture binds made after this call go to the default unit.
    glActiveTexture(GL_TEXTURE0);
}

} // namespace QeltEngine
