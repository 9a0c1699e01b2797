#pragma once
#include "foundation/Matrix44.h"
#include "resources/Resource.h"
#include <cstdint>
#include <map>
#include <string>

struct lua_State;

namespace QeltEngine {

class Texture;

enum MatrixSemantic {
    EMatrixWorld = 0,
    EMatrixProj = 1,
    EMatrixView = 2,
    EMatrixWorldProj = 3,
    EMatrixWorldViewProj = 4,
    EMatrixViewProj = 5,
    EMatrixWorldInverseTransposed = 6,
};

enum ShaderUniformType {
    SUT_INT = 0,
    SUT_FLOAT = 1,
    SUT_MATRIX = 2,
    SUT_TEXTURE = 3,
    SUT_MATRIX_SEMANTIC = 4,
    SUT_INT_REF = 5,
    SUT_FLOAT_REF = 6,
};

// One named uniform value of a program. The last setter decides its kind.
struct ShaderUniform {
    ShaderUniformType kind = SUT_INT;
    int32_t location = -1;
    int32_t intValue = 0;
    const int32_t* intRef = nullptr;
    float floatValue = 0;
    const float* floatRef = nullptr;
    const Matrix44* matrix = nullptr;
    MatrixSemantic semantic = EMatrixWorld;
    Texture* texture = nullptr; // retained
    // Values a script handed over "by reference": a script variable has no
    // address that outlives the call, so the record keeps its own copy and
    // the reference points here.
    int32_t ownInt = 0;
    float ownFloat = 0;
    Matrix44 ownMatrix;
};

// A GLSL program as a resource: a text file with a ";vs" part (vertex stage)
// and a ";ps" part (fragment stage), compiled on the main thread, fed with
// named uniforms at draw time. With the descriptor's useShaders off it stays
// an empty program (0) and drawing uses the fixed pipeline.
class Shader : public Resource {
public:
    Shader(const std::string& relativePath, const std::string& cacheKey);
    // A built-in program: named "(default shader)", sources assigned directly.
    Shader();
    ~Shader() override;

    void load() override;
    void postLoad() override;
    // After the context was recreated: a new program, the locations looked up
    // again (values kept), then the reloaded notification. A second postLoad
    // (how the resource manager rebuilds programs) does the same.
    void reload();

    void setSources(const std::string& vertexSource, const std::string& pixelSource);
    // The text after the first ";vs" up to the first ";ps", and everything
    // after the first ";ps". A missing or misplaced marker leaves that stage
    // empty (and so uncompilable); false then.
    static bool splitSources(const std::string& text, std::string& vertexSource,
                             std::string& pixelSource);

    void setInt(const std::string& name, int value);
    void setFloat(const std::string& name, float value);
    // The matrix is not copied: its contents at draw time are sent.
    void setMatrix(const std::string& name, const Matrix44* matrix);
    void setTexture(const std::string& name, Texture* texture);
    void setMatrixSemantic(const std::string& name, MatrixSemantic semantic);
    // The variable is read at every draw: it must outlive the shader's use.
    void setIntByRef(const std::string& name, const int& value);
    void setFloatByRef(const std::string& name, const float& value);
    // The script forms: the value is kept in the record itself.
    void setIntByValueRef(const std::string& name, int value);
    void setFloatByValueRef(const std::string& name, float value);
    void setMatrixCopy(const std::string& name, const Matrix44& matrix);

    uint32_t getProgram() const { return m_program; }
    const std::string& getVertexSource() const { return m_vertexSource; }
    const std::string& getPixelSource() const { return m_pixelSource; }
    const std::map<std::string, ShaderUniform>& getUniforms() const { return m_uniforms; }
    int32_t getVertPositionLocation() const { return m_vertPositionLocation; }
    int32_t getTexCoordsLocation() const { return m_texCoordsLocation; }
    int32_t getNormalsLocation() const { return m_normalsLocation; }
    int32_t getColorLocation() const { return m_colorLocation; }

    static void registerLua(lua_State* L);

private:
    ShaderUniform& record(const std::string& name);
    void lookUpLocations();

    uint32_t m_program = 0;
    bool m_postLoaded = false;
    std::string m_vertexSource;
    std::string m_pixelSource;
    // By value: a map never moves its entries, so a reference kept into a
    // record (its own copies) stays valid.
    std::map<std::string, ShaderUniform> m_uniforms;
    int32_t m_vertPositionLocation = -1;
    int32_t m_texCoordsLocation = -1;
    int32_t m_normalsLocation = -1;
    int32_t m_colorLocation = -1;
};

// Builds the nine built-in programs and hands them to the resource manager
// (ResourceManager::setBuiltinProgram, indices in the order of BuiltinProgram).
enum BuiltinProgram {
    BP_2D_TEXTURED = 0,
    BP_2D_COLOR,
    BP_2D_ALPHA_TESTED,
    BP_VIDEO,
    BP_VIDEO_ALPHA,
    BP_VIDEO_SOFT_EDGES,
    BP_3D_TEXTURED,
    BP_3D_COLOR,
    BP_3D_LIT,
    BP_COUNT,
};
void createBuiltinShaders();
// The stage sources of one built-in program.
void getBuiltinShaderSources(BuiltinProgram program, std::string& vertexSource, std::string& pixelSource);

} // namespace QeltEngine
