// The nine programs the engine builds at start-up (2D, video, 3D).
#include "render/Shader.h"

#include "resources/ResourceManager.h"

namespace QeltEngine {

namespace {

// Shared by every 2D and video program: the position goes through the world matrix, then the
// projection, and the texture coordinates pass through unchanged.
const char* const kVertex2D = R"(
uniform mat4 projMatrix;
uniform mat4 worldMatrix;
attribute vec4 vert_position;
attribute vec2 tex_coords;
varying vec2 v_texCoords;
void main() {
    gl_Position = projMatrix * worldMatrix * vert_position;
    v_texCoords = tex_coords;
}
)";

const char* const kVertex3D = R"(
uniform mat4 projMatrix;
uniform mat4 viewMatrix;
uniform mat4 worldMatrix;
attribute vec4 vert_position;
attribute vec2 tex_coords;
varying vec2 v_texCoords;
void main() {
    gl_Position = projMatrix * viewMatrix * worldMatrix * vert_position;
    v_texCoords = tex_coords;
}
)";

// Lighting uses the world-space position (world matrix only), with the light fixed at the world
// origin and the viewer at (0, 0, 10). Normals go through the inverse-transposed world matrix so
// non-uniform scaling keeps them perpendicular to the surface.
const char* const kVertex3DLit = R"(
uniform mat4 projMatrix;
uniform mat4 viewMatrix;
uniform mat4 worldMatrix;
uniform mat4 inversTransposedWorldMatrix;
attribute vec4 vert_position;
attribute vec2 tex_coords;
attribute vec4 g_normals;
varying vec2 v_texCoords;
varying vec3 v_normal;
varying vec3 v_lightDirection;
varying vec3 v_viewDirection;
void main() {
    gl_Position = projMatrix * viewMatrix * worldMatrix * vert_position;
    v_texCoords = tex_coords;
    vec3 p = (worldMatrix * vert_position).xyz;
    v_lightDirection = normalize(vec3(0.0, 0.0, 0.0) - p);
    v_viewDirection = normalize(vec3(0.0, 0.0, 10.0) - p);
    v_normal = normalize((inversTransposedWorldMatrix * g_normals).xyz);
}
)";

// Tints the sampled texel by g_color component by component, alpha included.
const char* const kPixelTextured = R"(
uniform vec4 g_color;
uniform sampler2D g_texture;
varying vec2 v_texCoords;
void main() {
    gl_FragColor = g_color * texture2D(g_texture, v_texCoords);
}
)";

const char* const kPixelColor = R"(
uniform vec4 g_color;
void main() {
    gl_FragColor = g_color;
}
)";

// Texels with alpha at or below 0.01 are discarded and write nothing at all, instead of being
// blended in as transparent.
const char* const kPixelAlphaTested = R"(
uniform vec4 g_color;
uniform sampler2D g_texture;
varying vec2 v_texCoords;
void main() {
    vec4 texel = texture2D(g_texture, v_texCoords);
    if (texel.a > 0.01)
        gl_FragColor = g_color * texel;
    else
        discard;
}
)";

// Draws grey only and ignores g_color and any texture. The result is diffuse light from the normal
// and light direction, plus a specular term with exponent 60 taken from the light against the
// reflected view vector.
const char* const kPixelLit = R"(
varying vec3 v_normal;
varying vec3 v_lightDirection;
varying vec3 v_viewDirection;
void main() {
    vec3 n = normalize(v_normal);
    vec3 l = normalize(v_lightDirection);
    vec3 v = normalize(v_viewDirection);
    vec3 r = reflect(-v, n);
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(l, r), 0.0), 60.0);
    float d = diffuse + specular;
    gl_FragColor = vec4(d, d, d, 1.0);
}
)";

// The three video stages share the colour conversion (video range Y'CbCr).
#define QELT_YUV_HEAD                                                                    \
    "uniform vec4 g_color;\n"                                                            \
    "uniform sampler2D yTexture;\n"                                                      \
    "uniform sampler2D uTexture;\n"                                                      \
    "uniform sampler2D vTexture;\n"                                                      \
    "varying vec2 v_texCoords;\n"                                                        \
    "vec3 yuvToRgb() {\n"                                                                \
    "    float y = (texture2D(yTexture, v_texCoords).r - 0.062) * 1.164;\n"              \
    "    float u = texture2D(uTexture, v_texCoords).r - 0.5;\n"                          \
    "    float v = texture2D(vTexture, v_texCoords).r - 0.5;\n"                          \
    "    return vec3(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u);\n"        \
    "}\n"

// Here the video frame is opaque, so its alpha comes only from g_color.
const char* const kPixelYuv = QELT_YUV_HEAD R"(
void main() {
    gl_FragColor = vec4(yuvToRgb(), 1.0) * g_color;
}
)";

// The alpha plane gets the same video-range expansion as luma, so a stored 0.062 gives 0 and about
// 0.922 gives 1.
const char* const kPixelYuvAlpha = QELT_YUV_HEAD R"(
uniform sampler2D aTexture;
void main() {
    float alpha = (texture2D(aTexture, v_texCoords).r - 0.062) * 1.164;
    gl_FragColor = vec4(yuvToRgb(), alpha) * g_color;
}
)";

const char* const kPixelYuvSoftEdges = QELT_YUV_HEAD R"(
void main() {
    float s = v_texCoords.x;
    float t = v_texCoords.y;
    float alpha = clamp(s * 50.0, 0.0, 1.0) * clamp((1.0 - s) * 50.0, 0.0, 1.0) *
                  clamp(t * 50.0, 0.0, 1.0) * clamp((1.0 - t) * 50.0, 0.0, 1.0);
    gl_FragColor = vec4(yuvToRgb(), alpha) * g_color;
}
)";

#undef QELT_YUV_HEAD

} // namespace

// Pairs one vertex stage with one pixel stage per program. The video programs reuse the 2D vertex
// stage, and the textured and colour pixel stages serve both 2D and 3D.
void getBuiltinShaderSources(BuiltinProgram program, std::string& vertexSource, std::string& pixelSource) {
    switch (program) {
    case BP_2D_TEXTURED: vertexSource = kVertex2D; pixelSource = kPixelTextured; break;
    case BP_2D_COLOR: vertexSource = kVertex2D; pixelSource = kPixelColor; break;
    case BP_2D_ALPHA_TESTED: vertexSource = kVertex2D; pixelSource = kPixelAlphaTested; break;
    case BP_VIDEO: vertexSource = kVertex2D; pixelSource = kPixelYuv; break;
    case BP_VIDEO_ALPHA: vertexSource = kVertex2D; pixelSource = kPixelYuvAlpha; break;
    case BP_VIDEO_SOFT_EDGES: vertexSource = kVertex2D; pixelSource = kPixelYuvSoftEdges; break;
    case BP_3D_TEXTURED: vertexSource = kVertex3D; pixelSource = kPixelTextured; break;
    case BP_3D_COLOR: vertexSource = kVertex3D; pixelSource = kPixelColor; break;
    case BP_3D_LIT: vertexSource = kVertex3DLit; pixelSource = kPixelLit; break;
    // Any value outside the nine programs yields two empty sources.
    default: vertexSource.clear(); pixelSource.clear(); break;
    }
}

void createBuiltinShaders() {
    ResourceManager* resources = ResourceManager::getInstance();
    // Relies on the program values running from 0 to BP_COUNT - 1, because the loop index also
    // serves as the resource manager's slot.
    for (int i = 0; i < BP_COUNT; ++i) {
        const auto program = static_cast<BuiltinProgram>(i);
        Shader* shader = new Shader();
        std::string vertexSource, pixelSource;
        getBuiltinShaderSources(program, vertexSource, pixelSource);
        shader->setSources(vertexSource, pixelSource);
        shader->postLoad();
        shader->setReady(true);
        // Every program declares projMatrix and worldMatrix. The 3D ones also declare viewMatrix,
        // and the lit one inversTransposedWorldMatrix, which the next two checks bind to match.
        shader->setMatrixSemantic("projMatrix", EMatrixProj);
        shader->setMatrixSemantic("worldMatrix", EMatrixWorld);
        if (program == BP_3D_TEXTURED || program == BP_3D_COLOR || program == BP_3D_LIT)
            shader->setMatrixSemantic("viewMatrix", EMatrixView);
        if (program == BP_3D_LIT)
            shader->setMatrixSemantic("inversTransposedWorldMatrix", EMatrixWorldInverseTransposed);
        resources->setBuiltinProgram(i, shader);
    }
}

} // namespace QeltEngine
