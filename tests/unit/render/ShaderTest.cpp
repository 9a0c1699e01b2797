// Programs: the file format, compiling, uniforms reaching the drawing.
#include "RenderTestSupport.h"

#include "foundation/LuaCheckedPtr.h"
#include "render/RenderSystemBinding.h"
#include "render/Shader.h"
#include "scene/EntityManager.h"
#include "script/ScriptManager.h"
#include "support/TempFolder.h"

#include <GL/glew.h>

#include <fstream>
#include <luabind/luabind.hpp>

namespace QeltTest {

// One row of the split table: the file text, the two parts splitSources must leave in its outputs,
// and whether it should return true.
struct SplitCase {
    const char* text;
    const char* vertex;
    const char* pixel;
    bool wellFormed;
};

// The rows show the rule: text before the first ;vs is dropped, the vertex part runs up to the
// first ;ps, and everything after that marker, later ;ps markers included, is the pixel part. A
// ;ps with no ;vs before it still fills the pixel part but returns false with an empty vertex
// part, and a missing ;ps empties both.
TEST(ShaderFile, SplitsOnTheFirstMarkers) {
    const SplitCase cases[] = {
        {";vs A ;ps B", " A ", " B", true},
        {"header text ;vs A ;ps B", " A ", " B", true},
        {";vs A ;ps B ;ps C", " A ", " B ;ps C", true},
        {"no markers at all", "", "", false},
        {";ps B ;vs A", "", " B ;vs A", false},
        {";vs only vertex", "", "", false},
    };
    for (const SplitCase& c : cases) {
        // Both outputs start as non-empty text so each row proves splitSources overwrites them,
        // also when it returns false.
        std::string vertex = "stale", pixel = "stale";
        EXPECT_EQ(Shader::splitSources(c.text, vertex, pixel), c.wellFormed) << c.text;
        EXPECT_EQ(vertex, c.vertex) << c.text;
        EXPECT_EQ(pixel, c.pixel) << c.text;
    }
}

TEST(ShaderUniforms, LastSetterDecidesAndTexturesTakeUnitsByName) {
    RefPtr<Shader> shader(new Shader());
    // setFloat then setInt on the same name keep a single record whose kind follows the last call.
    shader->setFloat("alpha", 0.5f);
    shader->setInt("alpha", 2);
    ASSERT_EQ(shader->getUniforms().size(), 1u);
    EXPECT_EQ(shader->getUniforms().at("alpha").kind, SUT_INT);
    EXPECT_EQ(shader->getUniforms().at("alpha").intValue, 2);
    // A script value handed "by reference" is kept by the record.
    shader->setFloatByValueRef("scale", 3.0f);
    // The record is looked up once and its pointer reused below; its floatRef must point at a
    // value of 3.
    const ShaderUniform* scale = &shader->getUniforms().at("scale");
    EXPECT_EQ(scale->kind, SUT_FLOAT_REF);
    EXPECT_EQ(*scale->floatRef, 3.0f);
    // Without a program (shaders off) every location is -1.
    EXPECT_EQ(shader->getProgram(), 0u);
    EXPECT_EQ(scale->location, -1);
}

using ShaderGLTest = GLTest;

// No setUseShaders(true) here, so postLoad compiles nothing: the program stays 0, both attribute
// locations stay -1 and nothing is logged.
TEST_F(ShaderGLTest, WithShadersOffProgramsStayEmptyAndSilent) {
    LogBatch capture;
    RefPtr<Shader> shader(new Shader());
    shader->setSources("void main() {}", "void main() {}");
    shader->postLoad();
    EXPECT_EQ(shader->getProgram(), 0u);
    EXPECT_EQ(shader->getVertPositionLocation(), -1);
    EXPECT_EQ(shader->getColorLocation(), -1);
    EXPECT_EQ(capture.takeText(), "");
}

// With shaders on, a fragment stage that fails to compile logs the pixel row and leaves program 0
// instead of a half-built program.
TEST_F(ShaderGLTest, BrokenSourceGivesTheRowsAndAnEmptyProgramThatDrawsFixed) {
    renderer->setUseShaders(true);
    const std::string file = ";vs\nvoid main() { gl_Position = vec4(0.0); }\n;ps\nvoid main() { syntax error }\n";
    std::string vertex, fragment;
    Shader::splitSources(file, vertex, fragment);
    RefPtr<Shader> shader(new Shader());
    shader->setSources(vertex, fragment);
    // The capture starts after splitting and setSources, so only postLoad's rows are examined.
    LogBatch capture;
    shader->postLoad();
    const std::string rows = capture.takeText();
    EXPECT_NE(rows.find("Pixel Shader Compile error  "), std::string::npos);
    EXPECT_EQ(shader->getProgram(), 0u);

    // A file without its markers: both stages empty, the vertex row.
    RefPtr<Shader> empty(new Shader());
    empty->setSources("", "");
    LogBatch capture2;
    empty->postLoad();
    EXPECT_NE(capture2.takeText().find("Vertex Shader Compile error  "), std::string::npos);
    EXPECT_EQ(empty->getProgram(), 0u);

    // The surface with the broken program still draws, through the fixed
    // pipeline.
    fill(Colorf(0, 0, 0, 1));
    // The green quad covers the whole window over a black fill, so a black pixel at (32, 32) would
    // mean the draw was skipped for the broken program.
    Quad quad(0, 0, 64, 64, Colorf(0, 1, 0, 1), 0);
    quad.surface().setShader(shader.get());
    draw(quad);
    EXPECT_RGB_NEAR(pixel(32, 32), 0, 1, 0, 0);
}

// Each builtin source pair is compiled straight through the renderer and its handle deleted at
// once; the one capture then shows that no stage of any of the BP_COUNT programs failed.
TEST_F(ShaderGLTest, BuiltinProgramsCompileAndTheirUniformsReachTheDrawing) {
    renderer->setUseShaders(true);
    LogBatch capture;
    for (int i = 0; i < BP_COUNT; ++i) {
        std::string vertex, fragment;
        getBuiltinShaderSources(static_cast<BuiltinProgram>(i), vertex, fragment);
        uint32_t program = 0;
        renderer->createShaderHandle(program, vertex.c_str(), fragment.c_str());
        EXPECT_NE(program, 0u) << i;
        renderer->deleteShaderHandle(program);
    }
    EXPECT_EQ(capture.takeText().find("Compile error"), std::string::npos);
    // Handed to the resource manager, ready, with their matrix semantics.
    createBuiltinShaders();
    for (int i = 0; i < BP_COUNT; ++i) {
        // The manager hands programs back through a base pointer, so dynamic_cast checks that each
        // really is a Shader before its members are read.
        auto* builtin = dynamic_cast<Shader*>(ResourceManager::getInstance()->getBuiltinProgram(i));
        ASSERT_NE(builtin, nullptr) << i;
        EXPECT_TRUE(builtin->isReady());
        EXPECT_NE(builtin->getProgram(), 0u) << i;
        EXPECT_EQ(builtin->getUniforms().at("projMatrix").semantic, EMatrixProj);
    }

    // The textured program: g_color times the texel.
    RefPtr<Shader> textured(new Shader());
    std::string vertex, fragment;
    getBuiltinShaderSources(BP_2D_TEXTURED, vertex, fragment);
    textured->setSources(vertex, fragment);
    textured->postLoad();
    // Semantics are bound after postLoad, once the program and its uniform locations exist.
    textured->setMatrixSemantic("projMatrix", EMatrixProj);
    textured->setMatrixSemantic("worldMatrix", EMatrixWorld);
    // All four texels are the same (255, 128, 0, 255), so the sampled colour does not depend on
    // the texture coordinates.
    Texture* texture = makeTexture(2, 2, TPF_RGBA, {255, 128, 0, 255, 255, 128, 0, 255, 255, 128, 0, 255, 255, 128, 0, 255});
    fill(Colorf(0, 0, 0, 1));
    Quad quad(0, 0, 32, 32, Colorf(1, 1, 1, 1), 0, texture);
    quad.surface().setShader(textured.get());
    // Translated by 16 the quad covers 16..48 on both axes: (32, 32) falls inside and shows the
    // texel times white, while (8, 8) keeps the black fill.
    quad.batch.world.translate(Vector2f(16, 16)); // worldMatrix reaches the program
    draw(quad);
    EXPECT_RGB_NEAR(pixel(32, 32), 1, 128 / 255.0f, 0, 1);
    EXPECT_RGB_NEAR(pixel(8, 8), 0, 0, 0, 0);

    // The YUV program: Y = U = V = 0.5 gives grey (0.5 - 0.062) * 1.164.
    RefPtr<Shader> video(new Shader());
    getBuiltinShaderSources(BP_VIDEO, vertex, fragment);
    video->setSources(vertex, fragment);
    video->postLoad();
    video->setMatrixSemantic("projMatrix", EMatrixProj);
    video->setMatrixSemantic("worldMatrix", EMatrixWorld);
    // One luminance plane of 128s serves as Y, U and V alike.
    Texture* plane = makeTexture(2, 2, TPF_LUMINANCE, {128, 128, 128, 128});
    video->setTexture("yTexture", plane);
    video->setTexture("uTexture", plane);
    video->setTexture("vTexture", plane);
    Quad frame(0, 0, 64, 64, Colorf(1, 1, 1, 1), 0, plane);
    frame.surface().setShader(video.get());
    draw(frame);
    // Y = 128/255 ≈ 0.502, so grey ≈ (0.502 - 0.062) × 1.164 ≈ 0.512, about byte 131; U and V are
    // 128/255 - 0.5 ≈ 0.002 each, which moves any channel by under one step, hence the tolerance
    // of 2.
    const float grey = (128 / 255.0f - 0.062f) * 1.164f;
    const float u = 128 / 255.0f - 0.5f;
    EXPECT_RGB_NEAR(pixel(32, 32), grey + 1.402f * u, grey - 0.344f * u - 0.714f * u, grey + 1.772f * u, 2);
}

// The vertex stage is the BP_2D_COLOR builtin's; the fragment writes red, green / 4 and blue
// straight out, so each uniform kind lands in its own channel.
TEST_F(ShaderGLTest, CustomUniformsOfEveryKindReachTheProgram) {
    renderer->setUseShaders(true);
    RefPtr<Shader> shader(new Shader());
    std::string vertex, unused;
    getBuiltinShaderSources(BP_2D_COLOR, vertex, unused);
    shader->setSources(vertex, R"(
uniform float red;
uniform int green;
uniform float blue;
void main() { gl_FragColor = vec4(red, float(green) / 4.0, blue, 1.0); }
)");
    shader->postLoad();
    shader->setMatrixSemantic("projMatrix", EMatrixProj);
    shader->setMatrixSemantic("worldMatrix", EMatrixWorld);
    shader->setFloat("red", 0.5f);
    shader->setInt("green", 1);
    float blue = 0.0f;
    // setFloatByRef keeps the variable itself, so the value it holds at draw time (1.0, not 0.0)
    // is what reaches the program.
    shader->setFloatByRef("blue", blue);
    blue = 1.0f; // read at draw time
    fill(Colorf(0, 0, 0, 1));
    Quad quad(0, 0, 64, 64, Colorf(1, 1, 1, 1), 0);
    quad.surface().setShader(shader.get());
    draw(quad);
    // Expected (0.5, 1 / 4 = 0.25, 1.0).
    EXPECT_RGB_NEAR(pixel(32, 32), 0.5f, 0.25f, 1.0f, 1);
}

// The resource root is pointed at a temporary folder and put back at the end, so getShader<Shader>
// reads the files written here.
TEST_F(ShaderGLTest, ShaderFilesLoadThroughTheResourceManagerAndScripts) {
    renderer->setUseShaders(true);
    TempFolder folder;
    ResourceManager* resources = ResourceManager::getInstance();
    const std::string oldRoot = resources->getResourceRoot();
    resources->setResourceRoot(folder.path());
    std::string vertex, fragment;
    getBuiltinShaderSources(BP_2D_COLOR, vertex, fragment);
    // good.shader has header text before ;vs, which splitting drops; bad.shader carries a fragment
    // stage that cannot compile.
    std::ofstream(folder.slash() + "good.shader") << "colour program\n;vs" << vertex << ";ps" << fragment;
    std::ofstream(folder.slash() + "bad.shader") << ";vs" << vertex << ";ps void main() { nonsense; }";

    RefPtr<Shader> good = resources->getShader<Shader>("good.shader");
    ASSERT_TRUE(good->isReady());
    EXPECT_NE(good->getProgram(), 0u);
    EXPECT_GE(good->getVertPositionLocation(), 0);
    EXPECT_GE(good->getColorLocation(), 0);

    LogBatch capture;
    RefPtr<Shader> bad = resources->getShader<Shader>("bad.shader");
    // A failed compile still yields a ready Shader with program 0 and the pixel row, not a null
    // pointer.
    EXPECT_TRUE(bad->isReady());
    EXPECT_EQ(bad->getProgram(), 0u);
    EXPECT_NE(capture.takeText().find("Pixel Shader Compile error  "), std::string::npos);

    // A missing file and one without the markers: a row each, not silence.
    std::ofstream(folder.slash() + "plain.shader") << "no markers here";
    for (const char* name : {"missing.shader", "plain.shader"}) {
        // Read on the loader thread: its rows reach standard output.
        testing::internal::CaptureStdout();
        RefPtr<Shader> empty = resources->getShader<Shader>(name);
        // Both names still give a ready, empty Shader; only the row naming the file tells them
        // apart from success.
        ASSERT_TRUE(empty && empty->isReady());
        const std::string rows = testing::internal::GetCapturedStdout();
        EXPECT_EQ(empty->getProgram(), 0u);
        EXPECT_NE(rows.find(std::string("Shader '") + name + "'"), std::string::npos) << name;
    }

    // Scripts: CreateShader takes a reference, DestroyShader gives it back
    // once; a second DestroyShader is refused rather than freeing it again.
    ScriptManager* scripts = ScriptManager::getInstance();
    // The second DestroyShader on the same handle must log the refusal row instead of dropping
    // another reference.
    LogBatch scriptRows;
    EXPECT_TRUE(scripts->doString("s = CreateShader('good.shader')\n"
                                  "s:setFloat('red', 0.5)\n"
                                  "s:setFloatByRef('blue', 1.0)\n"
                                  "s:setMatrixSemantic('projMatrix', Shader.EMatrixProj)\n"
                                  "DestroyShader(s)\n"
                                  "DestroyShader(s)\n",
                                  "shader script"));
    EXPECT_NE(scriptRows.takeText().find("DestroyShader: the shader was not made by CreateShader"),
              std::string::npos);
    EXPECT_EQ(good->getRefCount(), 2); // ours and the cache's own
    EXPECT_EQ(good->getUniforms().at("blue").kind, SUT_FLOAT_REF);
    EXPECT_EQ(*good->getUniforms().at("blue").floatRef, 1.0f);

    // With every other reference gone, the cache's keeps the shader the
    // script still holds usable (the sanitizer build reads this).
    Shader* kept = good.get();
    // Dropping our reference leaves only the cache's; s in the script must still reach a live
    // object, and a fresh lookup returns that same pointer.
    good.reset();
    EXPECT_TRUE(scripts->doString("s:setFloat('red', 0.25)", "kept shader"));
    EXPECT_EQ(kept->getUniforms().at("red").floatValue, 0.25f);
    EXPECT_EQ(kept, resources->getShader<Shader>("good.shader").get());
    resources->setResourceRoot(oldRoot);
}

// Whatever a script never gave back with DestroyShader is freed with the
// shader cache at shutdown, in the application's order (the entities, then
// the resource manager); the handle the script kept tells whether the shader
// outlived it. Each case runs in a child process, since the managers go.
TEST_F(ShaderGLTest, ShadersAScriptNeverDestroyedGoWithTheCache) {
    // The threadsafe style re-runs the test binary for each child, so every case starts from a
    // fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        const char* script;
    };
    // Three fates for the script's shader: held only by the global s, set on a live sprite, and
    // set on a sprite that is then destroyed.
    const Case cases[] = {
        {"kept alone", "s = CreateShader('plain.shader')\n"},
        {"on a sprite", "s = CreateShader('plain.shader')\n"
                        "sprite = CreateSpriteEntity('')\n"
                        "sprite:setShader(s)\n"},
        {"on a destroyed sprite", "s = CreateShader('plain.shader')\n"
                                  "sprite = CreateSpriteEntity('')\n"
                                  "sprite:setShader(s)\n"
                                  "sprite:destroy()\n"},
    };
    TempFolder folder;
    // The file has both markers, so CreateShader finds a well-formed shader in every case.
    std::ofstream(folder.slash() + "plain.shader") << ";vs void main() {} ;ps void main() {}";
    for (const Case& c : cases) {
        // Exit codes: 2 means the script failed, 3 that s was not a Shader, 1 that the handle
        // still saw the shader after both managers were destroyed; only 0 passes.
        EXPECT_EXIT(
            {
                EntityManager::getInstance(); // new sprites join its tree, as in the game
                ResourceManager::getInstance()->setResourceRoot(folder.path());
                ScriptManager* scripts = ScriptManager::getInstance();
                if (!scripts->doString(c.script, c.name)) std::_Exit(2);
                Shader* shader = luabind::object_cast<Shader*>(luabind::globals(scripts->getLuaState())["s"]);
                if (!shader) std::_Exit(3);
                const LuaCheckedPtr<Shader> handle(shader); // shares the script's record
                Singleton<EntityManager>::destroyInstance();
                Singleton<ResourceManager>::destroyInstance();
                std::_Exit(handle.getQuietly() ? 1 : 0);
            },
            testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST_F(ShaderGLTest, RenderSystemFromScripts) {
    renderer->setTextureNonPowerOfTwoSupport(true);
    ScriptManager* scripts = ScriptManager::getInstance();
    // The renderer is handed to Lua as a RenderSystem pointer, so the script's calls go through
    // the base class.
    luabind::globals(scripts->getLuaState())["RS"] = static_cast<RenderSystem*>(renderer.get());
    EXPECT_TRUE(scripts->doString("assert(RS:getMaxTextureSize() > 256)\n"
                                  "RS:setTextureNonPowerOfTwoSupport(false)\n"
                                  "assert(not RS:isTextureNonPowerOfTwoSupport())\n",
                                  "render system script"));
    EXPECT_FALSE(renderer->isTextureNonPowerOfTwoSupport());
    // With NPOT support now off, 300x200 rounds up to the next power of two: width 512.
    EXPECT_EQ(renderer->getTextureSize(TextureSize{300, 200}).width, 512u);
}

// Runs without the GL fixture, so no render system is set; peekRenderSystem confirms that before
// the capture starts.
TEST(RenderSystemAccess, MissingRenderSystemIsReportedByTheFreeAccessor) {
    ASSERT_EQ(peekRenderSystem(), nullptr);
    LogBatch batch;
    EXPECT_EQ(getRenderSystem(), nullptr);
    const std::string rows = batch.takeText();
    const std::string row = "IPlatform: getting m_renderSystem when it hasn't been created yet.";
    ASSERT_NE(rows.find(row), std::string::npos) << rows;
    // find equal to rfind means the row occurs exactly once for the one getRenderSystem call.
    EXPECT_EQ(rows.find(row), rows.rfind(row)) << rows;
}

} // namespace QeltTest
