/*
 * Replays a draw list through OpenGL 3.3. draw() first brings the glyph textures up to date, then
 * walks the commands with stacks of transforms, pixel clips and opacity layers. Boxes, pictures
 * and text become quads in one vertex array, which flush() sends as a single draw call; it has to
 * run before the program, a sampled texture or the framebuffer changes, so that the painting order
 * of the list is kept. A group with an opacity between 0 and 1 is drawn into a texture of its own
 * and composited when it closes. The context used by create() must be current whenever GL is
 * touched.
 */
#include "engine/draw2d/gl/renderer2d.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/draw2d/glyph_atlas.h"
#include "engine/platform/gl_context.h"

namespace engine::draw2d {

namespace {

// ---------------------------------------------------------------------------------------------
// The shader

enum Mode : int { kBox = 0, kShadow = 1, kImage = 2, kGlyph = 3 };
// The programs, as compiled from the fragment source: kind * 2 + masked.
enum ProgramKind : int {
  // These numbers are also the PROGRAM values the fragment source tests, so both lists must change
  // together.
  kSolidProgram = 0,
  kShadowProgram = 1,
  kImageProgram = 2,
  kFlatProgram = 3
};
// Four kinds, each without and with the mask code: the masked image program is 2 * 2 + 1 = 5.
constexpr int kPrograms = 8;

// Hands the attributes through and maps pixels to clip space: on an 800 x 600 target the pixel
// corner (0, 0) becomes (-1, 1) and (800, 600) becomes (1, -1). The locations must match the
// attribute setup in create().
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec2 aTex;
layout(location = 3) in vec4 aColor0;
layout(location = 4) in vec4 aColor1;
layout(location = 5) in vec4 aBorderColor;
layout(location = 6) in vec4 aRadii;
layout(location = 7) in vec4 aShape;
layout(location = 8) in vec4 aGrad;
layout(location = 9) in vec4 aMask;
layout(location = 10) in vec4 aClip;
uniform vec2 uViewport;
out vec2 vPos;
out vec2 vLocal;
out vec2 vTex;
out vec4 vColor0;
out vec4 vColor1;
out vec4 vBorderColor;
flat out vec4 vRadii;
flat out vec4 vShape;
out vec4 vGrad;
flat out vec4 vMask;
flat out vec4 vClip;
void main() {
  vPos = aPos;
  vLocal = aLocal;
  vTex = aTex;
  vColor0 = aColor0;
  vColor1 = aColor1;
  vBorderColor = aBorderColor;
  vRadii = aRadii;
  vShape = aShape;
  vGrad = aGrad;
  vMask = aMask;
  vClip = aClip;
  // Pixels with y down; the framebuffer's rows start at the bottom.
  gl_Position = vec4(aPos.x / uViewport.x * 2.0 - 1.0, 1.0 - aPos.y / uViewport.y * 2.0, 0.0, 1.0);
}
)";

// One source, compiled once per program: PROGRAM is SOLID (boxes and glyphs), SHADOW, IMAGE or
// FLAT (plain rectangles, the most pixels of a frame); MASKED adds the bar and pie fills. Software
// GL runs every branch of a shader for every pixel, so each program holds only what its primitives
// need.
constexpr const char* kFragmentHead = "#version 330 core\n";
// Computes a premultiplied colour and a coverage between 0 and 1, then multiplies the two.
// Coverage comes from signed distances in pixels: 0.5 - d is 1 half a pixel inside an edge, 0.5 on
// it and 0 half a pixel outside. Edge, mask and clip coverages are multiplied together. Because
// the soft edge reaches outside the shape, boxes are emitted a pixel larger than they are.
constexpr const char* kFragment = R"(
#define SOLID 0
#define SHADOW 1
#define IMAGE 2
#define FLAT 3
in vec2 vPos;
in vec2 vLocal;
in vec2 vTex;
in vec4 vColor0;
in vec4 vColor1;
in vec4 vBorderColor;
flat in vec4 vRadii;
flat in vec4 vShape;
in vec4 vGrad;
flat in vec4 vMask;
flat in vec4 vClip;
uniform sampler2D uAtlas;
uniform sampler2D uImage;
out vec4 fragColor;

const float PI = 3.14159265358979;

// Signed distance to a box of half size b with corner radii r (top left, top right,
// bottom right, bottom left; y points down).
float sdBox(vec2 p, vec2 b, vec4 r) {
  float rr = p.x > 0.0 ? (p.y > 0.0 ? r.z : r.y) : (p.y > 0.0 ? r.w : r.x);
  vec2 q = abs(p) - b + rr;
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - rr;
}

vec4 premul(vec4 c) { return vec4(c.rgb * c.a, c.a); }

#if PROGRAM == SHADOW
vec2 erf2(vec2 x) {
  vec2 s = sign(x), a = abs(x);
  x = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
  x *= x;
  return s - s / (x * x);
}
float gaussian(float x, float sigma) {
  return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * PI) * sigma);
}
// A Gaussian-blurred rounded box: exact along x, a few samples along y.
float shadowX(float x, float y, float sigma, float corner, vec2 halfSize) {
  float delta = min(halfSize.y - corner - abs(y), 0.0);
  float curved = halfSize.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  vec2 integral = 0.5 + 0.5 * erf2((x + vec2(-curved, curved)) * (sqrt(0.5) / sigma));
  return integral.y - integral.x;
}
float blurredBox(vec2 p, vec2 halfSize, float sigma, float corner) {
  float low = p.y - halfSize.y;
  float high = p.y + halfSize.y;
  float start = clamp(-3.0 * sigma, low, high);
  float end = clamp(3.0 * sigma, low, high);
  float step = (end - start) / 4.0;
  float y = start + step * 0.5;
  float value = 0.0;
  for (int i = 0; i < 4; i++) {
    value += shadowX(p.x, p.y - y, sigma, corner, halfSize) * gaussian(y, sigma) * step;
    y += step;
  }
  return value;
}
#endif

#if MASKED
// The part of the shape a bar or pie fill shows.
float fillMask(vec2 p, vec2 halfSize) {
  int kind = int(vMask.x + 0.5);
  float amount = vMask.y;
  if (amount >= 1.0) return 1.0;
  if (amount <= 0.0) return 0.0;
  bool flag = vMask.w > 0.5;
  if (kind == 1) {
    float x = flag ? halfSize.x - p.x : p.x + halfSize.x;
    return clamp(amount * 2.0 * halfSize.x - x + 0.5, 0.0, 1.0);
  }
  if (kind == 2) {
    float y = flag ? halfSize.y - p.y : p.y + halfSize.y;
    return clamp(amount * 2.0 * halfSize.y - y + 0.5, 0.0, 1.0);
  }
  float theta = atan(p.x, -p.y);
  float a = flag ? theta - vMask.z : vMask.z - theta;
  a = mod(a, 2.0 * PI);
  float len = length(p);
  return clamp((amount * 2.0 * PI - a) * len + 0.5, 0.0, 1.0) * clamp(a * len + 0.5, 0.0, 1.0);
}
#endif

void main() {
  vec2 halfSize = vShape.xy;
  float coverage = 1.0;
  vec4 color;
#if PROGRAM == SOLID
  if (vShape.w > 2.5) {
    // A glyph. Blending happens on sRGB values; bending the coverage by the text's lightness
    // gives the stems the weight a linear blend would (light text on dark gains, dark text on
    // light loses), so text looks the same weight on either.
    float c = texture(uAtlas, vTex).r;
    float light = dot(vColor0.rgb, vec3(0.2126, 0.7152, 0.0722));
    float lifted = mix(c, sqrt(c), 0.75);
    float thinned = 1.0 - mix(1.0 - c, sqrt(1.0 - c), 0.25);
    coverage = mix(thinned, lifted, light);
    color = premul(vColor0);
  } else {
    float d = sdBox(vLocal, halfSize, vRadii);
    coverage = clamp(0.5 - d, 0.0, 1.0);
    float span = vGrad.z - vGrad.y;
    float t = span > 0.0 ? clamp((vGrad.x - vGrad.y) / span, 0.0, 1.0) : step(vGrad.y, vGrad.x);
    vec4 fill = premul(mix(vColor0, vColor1, t));
    color = fill;
    float border = vShape.z;
    if (border > 0.0) {
      vec4 inner = max(vRadii - border, 0.0);
      float di = sdBox(vLocal, max(halfSize - border, 0.0), inner);
      float band = clamp(0.5 + di, 0.0, 1.0);
      vec4 b = premul(vBorderColor);
      color = mix(fill, b + fill * (1.0 - b.a), band);
    }
#if MASKED
    coverage *= fillMask(vLocal, halfSize);
#endif
  }
#elif PROGRAM == SHADOW
  vec2 offset = vMask.xy;
  float spread = vMask.z;
  float sigma = vMask.w;
  vec2 p = vLocal - offset;
  vec2 sh = max(halfSize + spread, 0.0);
  vec4 radii = max(vRadii + spread, 0.0);
  float corner = p.x > 0.0 ? (p.y > 0.0 ? radii.z : radii.y) : (p.y > 0.0 ? radii.w : radii.x);
  corner = min(corner, min(sh.x, sh.y));
  if (sigma < 0.25)
    coverage = clamp(0.5 - sdBox(p, sh, radii), 0.0, 1.0);
  else
    coverage = blurredBox(p, sh, sigma, corner);
  // Shadows show only outside their box, as box shadows do.
  coverage *= clamp(0.5 + sdBox(vLocal, halfSize, vRadii), 0.0, 1.0);
  color = premul(vColor0);
#elif PROGRAM == FLAT
  vec2 q = abs(vLocal) - halfSize;
  coverage = clamp(0.5 - max(q.x, q.y), 0.0, 1.0);
  color = premul(vColor0);
#else
  color = texture(uImage, vTex) * premul(vColor0);
  if (max(max(vRadii.x, vRadii.y), max(vRadii.z, vRadii.w)) > 0.0)
    coverage = clamp(0.5 - sdBox(vLocal, halfSize, vRadii), 0.0, 1.0);
#if MASKED
  coverage *= fillMask(vLocal, halfSize);
#endif
#endif
  // The clip: a rectangle in pixels (x0, y0, x1, y1), its corners rounded by vGrad.w.
  vec2 clipHalf = (vClip.zw - vClip.xy) * 0.5;
  float dc = sdBox(vPos - (vClip.xy + clipHalf), clipHalf, vec4(vGrad.w));
  coverage *= clamp(0.5 - dc, 0.0, 1.0);
  fragColor = color * coverage;
}
)";

// ---------------------------------------------------------------------------------------------

struct Vertex {
  // Position in target pixels, after the transform, with y down.
  float x, y;
  // Offset from the centre of the shape, in pixels but before rotation, so the distance functions
  // can work on an upright box.
  float lx, ly;
  float u, v;
  // Fill colour, second gradient colour and border colour, with straight alpha. The attribute
  // setup normalises the bytes back to 0..1.
  std::uint8_t c0[4];
  std::uint8_t c1[4];
  std::uint8_t cb[4];
  float radii[4];
  // Half width, half height and border width in pixels, then the Mode; the solid program tells
  // glyphs from boxes by that last value.
  float shape[4];
  // Position along the gradient and its two stops; the fourth slot carries the corner radius of
  // the clip.
  float grad[4];
  // A fill mask as written by setMask(), or for a shadow its offset, spread and sigma in pixels.
  float mask[4];
  float clip[4];
};

// Values are clamped first because converting an out-of-range float to a byte is undefined. A
// channel of 0.5 gives 127.5, which rounds to 128.
void packColor(const Color& c, std::uint8_t* out) {
  auto q = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  out[0] = q(c.r);
  out[1] = q(c.g);
  out[2] = q(c.b);
  out[3] = q(c.a);
}

// On success the caller owns the shader and must delete it. On failure it is deleted here and the
// compiler's log, cut to fit the buffer, becomes the error text.
Result<GLuint> compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetShaderInfoLog(s, sizeof text, nullptr, text);
    glDeleteShader(s);
    return fail(std::string("draw2d: shader does not compile: ") + text);
  }
  return s;
}

// An RGBA8 texture of that size with a framebuffer drawing into it.
void makeColorTarget(int width, int height, GLint filter, GLuint& texture, GLuint& framebuffer) {
  // Both new objects are left bound, so a caller must bind the framebuffer it wants next. Only
  // level 0 gets storage, so the filter has to be one that needs no mipmaps.
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// A cache entry for a picture; the size is in texels and is what fitting and slicing are computed
// from.
struct Texture {
  GLuint id = 0;
  int width = 0;
  int height = 0;
  bool missing = false;  // looked up and not found: not looked up again
};

// The clip as the shader takes it: a pixel rectangle and a corner radius.
struct Clip {
  // The defaults lie far outside a target and stand for no clip at all.
  float x0 = -1e6f, y0 = -1e6f, x1 = 1e6f, y1 = 1e6f;
  float radius = 0;
};

// The bounds start inverted, so the first vertex replaces them through min and max, and a layer
// nothing was drawn into can be recognised by x1 < x0.
struct Layer {
  GLuint fbo = 0;
  GLuint texture = 0;
  float opacity = 1;
  // What was drawn into it, in pixels: only that is composited.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

}  // namespace

// Programs, buffers, textures and pooled layers live from frame to frame, while the vertices, the
// stacks and the target's size are working state of a running draw().
struct GlRenderer::Impl {
  const Resources* resources = nullptr;
  // Indexed by kind * 2 + masked, as use() computes it.
  std::array<GLuint, kPrograms> programs{};
  std::array<GLint, kPrograms> viewportLocs{};
  int program = -1;  // of the vertices waiting
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ibo = 0;
  // How many quads the index buffer covers at present; it grows but does not shrink.
  std::size_t iboQuads = 0;
  // A single white texel, bound to a texture unit for which the waiting quads name no texture.
  GLuint white = 0;
  Frame2DStats stats;

  // The transparent comparator lets a string_view be looked up without building a string. Map
  // nodes do not move, so a Texture pointer stays valid until its entry is erased.
  std::map<std::string, Texture, std::less<>> textures;
  struct RenderTexture {
    GLuint id = 0;
    int width = 0;
    int height = 0;
    bool bottomUp = true;
  };
  // GL names registered from outside; they are sampled here but not deleted.
  std::unordered_map<std::uint32_t, RenderTexture> renderTextures;
  // The atlas pages' textures, per atlas.
  struct AtlasTextures {
    // The atlas generation the pages were made for; a different one makes them all obsolete.
    std::uint64_t generation = 0;
    std::vector<GLuint> pages;
  };
  std::unordered_map<std::uint32_t, AtlasTextures> atlases;

  // One frame's state.
  std::vector<Vertex> vertices;
  // The textures the waiting vertices sample, 0 for none. This is bookkeeping for flush(), not the
  // current GL binding.
  GLuint boundAtlas = 0;
  GLuint boundImage = 0;
  // Holds at least the identity during a draw, since back() is read for each quad.
  std::vector<Transform> transforms;
  std::vector<Clip> clips;
  // Open opacity groups, outermost first. A closed layer moves to layerPool, so its texture and
  // framebuffer can serve the next group.
  std::vector<Layer> layers;
  std::vector<Layer> layerPool;
  int layerWidth = 0;
  int layerHeight = 0;
  GLuint targetFbo = 0;
  int width = 0;
  int height = 0;
  // Target pixels per list unit, taken from the list at the start of a draw.
  float ppu = 1;

  ~Impl();
  void ensureIndices(std::size_t quads);
  void flush();
  void use(int kind, bool masked);
  void bindAtlas(GLuint tex);
  void bindImage(GLuint tex);
  void uploadAtlas(const GlyphAtlas& atlas);
  Texture* texture(std::string_view name);
  GLuint upload(const render::Image& image);

  // Geometry: a quad of the rect `r` (list units, before the current transform) with local
  // coordinates relative to `centre`, expanded by `grow` pixels for antialiased edges.
  struct Quad {
    // The rect in list units. `centre` is given separately because a shadow or a slice is a
    // different rect from the shape its local coordinates refer to.
    Rect rect;
    Vec2 centre;
    float grow = 0;
    Rect uv{0, 0, 1, 1};
  };
  void emit(const Quad& q, const Vertex& common, const Paint* paint);
  float scale() const;

  void box(const DrawList& list, const BoxCmd& cmd);
  void image(const DrawList& list, const ImageCmd& cmd);
  void text(const DrawList& list, const TextCmd& cmd);
  void pushLayer(float opacity);
  void popLayer();
  void setCommonClip(Vertex& v) const;
};

// Deletes what the renderer created, so the context must still be current. Registered render
// textures are left to their owners. Open layers need no handling, because draw() returns them all
// to the pool before it ends.
GlRenderer::Impl::~Impl() {
  for (auto& [name, t] : textures)
    if (t.id) glDeleteTextures(1, &t.id);
  for (auto& [id, a] : atlases)
    if (!a.pages.empty()) glDeleteTextures(static_cast<GLsizei>(a.pages.size()), a.pages.data());
  for (Layer& l : layerPool) {
    glDeleteFramebuffers(1, &l.fbo);
    glDeleteTextures(1, &l.texture);
  }
  if (white) glDeleteTextures(1, &white);
  if (ibo) glDeleteBuffers(1, &ibo);
  if (vbo) glDeleteBuffers(1, &vbo);
  if (vao) glDeleteVertexArrays(1, &vao);
  for (GLuint p : programs)
    if (p) glDeleteProgram(p);
}

// Makes sure the index buffer covers `quads` quads. The pattern is the same for any geometry, so
// the buffer is rewritten only to grow, at least doubling: with room for 100, a request for 101
// makes room for 200.
void GlRenderer::Impl::ensureIndices(std::size_t quads) {
  if (quads <= iboQuads) return;
  iboQuads = std::max<std::size_t>(quads, iboQuads * 2);
  std::vector<std::uint32_t> idx(iboQuads * 6);
  for (std::size_t q = 0; q < iboQuads; ++q) {
    const auto b = static_cast<std::uint32_t>(q * 4);
    // Corners come as top left, top right, bottom left, bottom right; the two triangles share the
    // diagonal from top right to bottom left. Quad 1 uses the vertices 4 to 7.
    const std::uint32_t quad[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
    std::copy(quad, quad + 6, idx.begin() + static_cast<std::ptrdiff_t>(q * 6));
  }
  // The element buffer binding belongs to the vertex array object, so the renderer's own one must
  // be bound here, as it is during draw().
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)),
               idx.data(), GL_STATIC_DRAW);
}

// Draws the waiting quads into the framebuffer bound now and empties the array. Whatever changes
// the program, a needed texture or the framebuffer has to call it first, or the waiting quads
// would be drawn with the new state.
void GlRenderer::Impl::flush() {
  if (vertices.empty()) return;
  const std::size_t quads = vertices.size() / 4;
  ensureIndices(quads);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  // A fresh store each time, so the driver never waits for the previous draw to finish.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
               vertices.data(), GL_STREAM_DRAW);
  glUseProgram(programs[static_cast<std::size_t>(program)]);
  glUniform2f(viewportLocs[static_cast<std::size_t>(program)], static_cast<float>(width),
              static_cast<float>(height));
  glActiveTexture(GL_TEXTURE0);
  // Both units are bound anew for each draw call, so uploads made while quads were waiting may
  // bind textures freely.
  glBindTexture(GL_TEXTURE_2D, boundAtlas ? boundAtlas : white);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, boundImage ? boundImage : white);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
  ++stats.drawCalls;
  stats.quads += static_cast<int>(quads);
  vertices.clear();
  // With no vertices waiting there is nothing that needs these textures, so the next bind call can
  // set its own without a flush.
  boundAtlas = 0;
  boundImage = 0;
}

// Selects the program for the quads that follow and must be called before they are emitted. Boxes
// and glyphs share the solid program, so a label on its rounded button can go out in the same draw
// call as the button.
void GlRenderer::Impl::use(int kind, bool masked) {
  const int p = kind * 2 + (masked ? 1 : 0);
  if (p != program && !vertices.empty()) flush();
  program = p;
}

void GlRenderer::Impl::bindAtlas(GLuint tex) {
  // A 0 means the waiting quads, if there are any, sample no atlas, so the page can join them
  // without a draw call.
  if (boundAtlas && boundAtlas != tex) flush();
  boundAtlas = tex;
}

void GlRenderer::Impl::bindImage(GLuint tex) {
  // The same rule as for the atlas: pictures drawn in a row from one texture share a draw call,
  // and a change of texture ends it.
  if (boundImage && boundImage != tex) flush();
  boundImage = tex;
}

// Creates a mipmapped texture the caller owns. It is left bound to whichever unit is active.
GLuint GlRenderer::Impl::upload(const render::Image& image) {
  // Premultiplied, so that filtering never pulls the colour of transparent texels in.
  std::vector<std::uint8_t> px(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    // Adding 127 rounds to nearest: a channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      px[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * a + 127) / 255);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // The rows are tightly packed, and the context may hold other unpack settings from an earlier
  // upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               px.data());
  // Pictures are often drawn smaller than they are (icons, card covers): mipmaps keep them
  // from shimmering.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  ++stats.textureUploads;
  return id;
}

// Finds a picture by name, loading it on first use; null means it cannot be drawn. The outcome is
// cached either way, so a missing picture costs one search and one warning instead of one per
// frame.
Texture* GlRenderer::Impl::texture(std::string_view name) {
  auto it = textures.find(name);
  if (it != textures.end()) return it->second.missing ? nullptr : &it->second;
  Texture t;
  // Assumed missing until decoding succeeds, so each way of failing below ends in the same cached
  // state.
  t.missing = true;
  if (resources) {
    // Each step passes the error of the one before along, so the warning names the first thing
    // that went wrong.
    auto path = resources->findPicture(name);
    auto bytes = path ? files::read(*path) : Result<std::string>(path.error());
    auto image = bytes ? render::decodePng(*bytes) : Result<render::Image>(bytes.error());
    if (image && !image->empty()) {
      t.id = upload(*image);
      t.width = image->width;
      t.height = image->height;
      t.missing = false;
    } else {
      log::warn("draw2d: no picture \"{}\": {}", name, image ? "empty" : image.message());
    }
  }
  auto& stored = textures.emplace(std::string(name), t).first->second;
  return stored.missing ? nullptr : &stored;
}

// Brings the textures of an atlas up to date: pages of an older generation are dropped, new pages
// are uploaded whole and known ones only where they changed.
void GlRenderer::Impl::uploadAtlas(const GlyphAtlas& atlas) {
  AtlasTextures& at = atlases[atlas.id()];
  if (at.generation != atlas.generation()) {
    // No waiting quad may still refer to these pages, which is why draw() does this before it
    // emits anything.
    if (!at.pages.empty()) glDeleteTextures(static_cast<GLsizei>(at.pages.size()), at.pages.data());
    at.pages.clear();
    at.generation = atlas.generation();
  }
  glActiveTexture(GL_TEXTURE0);
  // Pages have one byte per texel, so the rows of a changed part need not be a multiple of GL's
  // default alignment of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int p = 0; p < atlas.pageCount(); ++p) {
    const auto& page = atlas.page(static_cast<std::uint32_t>(p));
    // Pages are visited in order, so a new texture is appended at exactly index p and a
    // GlyphQuad's page number can index the vector directly.
    if (static_cast<std::size_t>(p) >= at.pages.size()) {
      GLuint id = 0;
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, page.size, page.size, 0, GL_RED, GL_UNSIGNED_BYTE,
                   page.pixels.data());
      // Glyphs are drawn texel for pixel; linear filtering only matters under a scale.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      at.pages.push_back(id);
      atlas.markUploaded(static_cast<std::uint32_t>(p));
      ++stats.textureUploads;
      continue;
    }
    const GlyphAtlas::Dirty& d = atlas.dirty(static_cast<std::uint32_t>(p));
    if (d.empty()) continue;
    glBindTexture(GL_TEXTURE_2D, at.pages[static_cast<std::size_t>(p)]);
    // The changed part is read out of the full page, so GL must step by the page's width from row
    // to row. In a page of 1024, a part starting at (10, 2) begins at byte 2 * 1024 + 10 = 2058.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, page.size);
    glTexSubImage2D(GL_TEXTURE_2D, 0, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0, GL_RED,
                    GL_UNSIGNED_BYTE,
                    page.pixels.data() + static_cast<std::size_t>(d.y0) * page.size + d.x0);
    // Back to the default, so later uploads do not read their rows with this page's width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    atlas.markUploaded(static_cast<std::uint32_t>(p));
    ++stats.textureUploads;
  }
}

// The length scale of the current transform, as the square root of its area factor: 1 under a pure
// rotation, 2 when both axes are doubled, 0 when the transform collapses the plane.
float GlRenderer::Impl::scale() const {
  const Transform& t = transforms.back();
  return std::sqrt(std::abs(t.a * t.d - t.b * t.c));
}

// Copies the innermost clip into the vertex. Clips travel with the vertices rather than as GL
// state, so a change of clip needs no flush. The radius uses the free fourth gradient slot.
void GlRenderer::Impl::setCommonClip(Vertex& v) const {
  const Clip& c = clips.back();
  v.clip[0] = c.x0;
  v.clip[1] = c.y0;
  v.clip[2] = c.x1;
  v.clip[3] = c.y1;
  v.grad[3] = c.radius;
}

// Transforms one quad to pixels and appends its four vertices, unless it cannot show. `common`
// supplies what the corners share; position, local and texture coordinates and the gradient are
// filled in here. The caller must have chosen the program and texture already.
void GlRenderer::Impl::emit(const Quad& q, const Vertex& common, const Paint* paint) {
  const Transform& t = transforms.back();
  const float s = scale();
  const float k = ppu * s;                 // pixels per unit, here
  // At 2 pixels per unit, a growth of 1 pixel is 0.5 units. A transform of scale 0 skips the
  // division.
  const float g = s > 0 ? q.grow / k : 0;  // the growth in units
  const Rect r{q.rect.x - g, q.rect.y - g, q.rect.w + 2 * g, q.rect.h + 2 * g};
  // Texture coordinates follow the growth, so the picture stays in place.
  const float du = q.rect.w > 0 ? q.uv.w * g / q.rect.w : 0;
  const float dv = q.rect.h > 0 ? q.uv.h * g / q.rect.h : 0;
  const Vec2 corners[4] = {
      {r.x, r.y}, {r.right(), r.y}, {r.x, r.bottom()}, {r.right(), r.bottom()}};
  const float us[4] = {q.uv.x - du, q.uv.x + q.uv.w + du, q.uv.x - du, q.uv.x + q.uv.w + du};
  const float vs[4] = {q.uv.y - dv, q.uv.y - dv, q.uv.y + q.uv.h + dv, q.uv.y + q.uv.h + dv};
  // The gradient line as in CSS: through the centre at the angle, long enough to reach the
  // corners.
  float gx = 0, gy = 0, glen = 1;
  if (paint && paint->gradient) {
    const float a = paint->angleDegrees * 3.14159265f / 180.0f;
    // At 90 degrees the direction is (1, 0) and the length is the rect's width; at 180 it is (0,
    // 1), down the screen, and the length is the height.
    gx = std::sin(a);
    gy = -std::cos(a);
    glen = std::abs(q.rect.w * gx) + std::abs(q.rect.h * gy);
    // Keeps the division below defined for a rect without extent along the line.
    if (glen <= 0) glen = 1;
  }
  Vec2 px[4];
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < 4; ++i) {
    const Vec2 p = t.apply(corners[i]);
    px[i] = {p.x * ppu, p.y * ppu};
    x0 = std::min(x0, px[i].x);
    y0 = std::min(y0, px[i].y);
    x1 = std::max(x1, px[i].x);
    y1 = std::max(y1, px[i].y);
  }
  // Whatever lies wholly outside the clip or the target (a scrolled-away row) costs nothing.
  const Clip& clip = clips.back();
  // Tests the bounds of the transformed corners, so a rotated quad may pass although no pixel of
  // it shows; the shader's clip still cuts it.
  if (x1 <= std::max(clip.x0, 0.0f) || y1 <= std::max(clip.y0, 0.0f) ||
      x0 >= std::min(clip.x1, static_cast<float>(width)) ||
      y0 >= std::min(clip.y1, static_cast<float>(height)))
    return;
  for (int i = 0; i < 4; ++i) {
    Vertex v = common;
    const Vec2 p = px[i];
    v.x = p.x;
    v.y = p.y;
    // Measured from the untransformed corners and only scaled, so a rotated box keeps an
    // axis-aligned local frame for its distances.
    v.lx = (corners[i].x - q.centre.x) * k;
    v.ly = (corners[i].y - q.centre.y) * k;
    v.u = us[i];
    v.v = vs[i];
    if (paint && paint->gradient) {
      // The projection on the gradient line, shifted so the centre is 0.5. At 90 degrees the left
      // edge of the rect gives -0.5 + 0.5 = 0 and the right edge 1; the grown corners lie slightly
      // beyond.
      v.grad[0] =
          ((corners[i].x - q.centre.x) * gx + (corners[i].y - q.centre.y) * gy) / glen + 0.5f;
      v.grad[1] = paint->fromAt;
      v.grad[2] = paint->toAt;
    }
    vertices.push_back(v);
    if (!layers.empty()) {
      // Records the area that popLayer() will have to composite. Quads dropped above do not widen
      // it.
      Layer& l = layers.back();
      l.x0 = std::min(l.x0, v.x);
      l.y0 = std::min(l.y0, v.y);
      l.x1 = std::max(l.x1, v.x);
      l.y1 = std::max(l.y1, v.y);
    }
  }
}

namespace {
// Radii no larger than half the shorter side, in pixels.
void clampRadii(const CornerRadii& r, float w, float h, float k, float* out) {
  // Limited in units and then scaled: a radius of 999 on a 40 x 20 box becomes 10 units, or 20
  // pixels at k = 2.
  const float limit = std::min(w, h) * 0.5f;
  out[0] = std::clamp(r.topLeft, 0.0f, limit) * k;
  out[1] = std::clamp(r.topRight, 0.0f, limit) * k;
  out[2] = std::clamp(r.bottomRight, 0.0f, limit) * k;
  out[3] = std::clamp(r.bottomLeft, 0.0f, limit) * k;
}

void setMask(const FillMask& m, float* out) {
  // The shader compares this number with 1 and 2 for the bars and treats the remaining kind as a
  // pie, so the order of the enum matters.
  out[0] = static_cast<float>(m.kind);
  out[1] = m.amount;
  out[2] = m.startDegrees * 3.14159265f / 180.0f;
  // One slot serves two flags: the direction of rotation for a pie, the end it starts from for a
  // bar.
  out[3] = (m.kind == FillMask::Kind::Radial ? m.clockwise : m.reverse) ? 1.0f : 0.0f;
}
}  // namespace

// Emits the shadows of a box and then the box itself, in the cheapest program that can draw it.
void GlRenderer::Impl::box(const DrawList& list, const BoxCmd& cmd) {
  const float k = ppu * scale();
  Vertex common{};
  setCommonClip(common);
  clampRadii(cmd.radii, cmd.rect.w, cmd.rect.h, k, common.radii);
  common.shape[0] = cmd.rect.w * 0.5f * k;
  common.shape[1] = cmd.rect.h * 0.5f * k;
  const Vec2 centre = cmd.rect.center();
  // Shadows first, the first one given on top as in CSS.
  for (std::uint32_t i = cmd.shadowCount; i-- > 0;) {
    const Shadow& sh = list.shadows()[cmd.shadowFirst + i];
    use(kShadowProgram, false);
    Vertex v = common;
    v.shape[3] = kShadow;
    packColor(sh.color, v.c0);
    const float sigma = sh.blur * 0.5f;
    // Shadows have no fill mask, so its slots carry the shadow's own values.
    v.mask[0] = sh.offset.x * k;
    v.mask[1] = sh.offset.y * k;
    v.mask[2] = sh.spread * k;
    v.mask[3] = sigma * k;
    // Three sigmas take in nearly all of a Gaussian: a blur of 8 gives sigma 4 and a reach of 12
    // beyond the spread.
    const float reach = sh.spread + 3 * sigma;
    Rect area{cmd.rect.x + sh.offset.x - reach, cmd.rect.y + sh.offset.y - reach,
              cmd.rect.w + 2 * reach, cmd.rect.h + 2 * reach};
    // The local origin is the box's centre, not the shadow's. The shader subtracts the offset
    // itself, and it needs the box's position to cut the shadow away beneath it.
    emit({area, centre, 1}, v, nullptr);
  }
  // A mask with an amount of 1 or more hides nothing, so the program without the mask code draws
  // the same picture.
  const bool masked = cmd.mask.kind != FillMask::Kind::None && cmd.mask.amount < 1;
  // The flat program knows only square corners, one colour and no border; anything else needs the
  // solid one.
  const bool flat = !masked && cmd.radii.zero() && !(cmd.border.width > 0) && !cmd.fill.gradient;
  use(flat ? kFlatProgram : kSolidProgram, masked);
  Vertex v = common;
  v.shape[2] = cmd.border.width > 0 ? cmd.border.width * k : 0;
  v.shape[3] = kBox;
  packColor(cmd.fill.from, v.c0);
  // Without a gradient the stops are both 0, the shader's step(0, 0) yields 1 and the second
  // colour is the one shown, so it must equal the first.
  packColor(cmd.fill.gradient ? cmd.fill.to : cmd.fill.from, v.c1);
  packColor(cmd.border.color, v.cb);
  setMask(cmd.mask, v.mask);
  emit({cmd.rect, centre, 1}, v, &cmd.fill);
}

// Draws a picture or render texture: finds the texture, fits it into the rect, then emits one
// quad, or up to nine for a sliced picture. A texture that is not available draws nothing.
void GlRenderer::Impl::image(const DrawList& list, const ImageCmd& cmd) {
  GLuint tex = 0;
  float tw = 0, th = 0;
  bool flip = false;
  if (cmd.texture.kind == TextureRef::Kind::Named) {
    Texture* t = texture(list.textureName(cmd.texture));
    if (!t) return;
    tex = t->id;
    tw = static_cast<float>(t->width);
    th = static_cast<float>(t->height);
  } else if (cmd.texture.kind == TextureRef::Kind::Render) {
    auto it = renderTextures.find(cmd.texture.id);
    if (it == renderTextures.end()) return;
    tex = it->second.id;
    tw = static_cast<float>(it->second.width);
    th = static_cast<float>(it->second.height);
    flip = it->second.bottomUp;
  }
  if (!tex || tw <= 0 || th <= 0) return;
  // The program is chosen before the texture is bound, because switching it flushes, and a flush
  // forgets the bound textures.
  use(kImageProgram, cmd.style.mask.kind != FillMask::Kind::None && cmd.style.mask.amount < 1);
  bindImage(tex);

  const ImageStyle& st = cmd.style;
  Rect dst = cmd.rect;
  Rect uv = st.uv;
  // The size in texels of the part shown, so fitting follows the aspect ratio of that part and not
  // of the full texture.
  const float srcW = tw * uv.w, srcH = th * uv.h;
  // Slicing stretches by its own rules, so it takes precedence over the fit.
  if (st.fit != ImageFit::Stretch && srcW > 0 && srcH > 0 && !st.slice.active()) {
    const float sx = dst.w / srcW, sy = dst.h / srcH;
    // Contain shrinks the rect: 200 x 100 texels in a 100 x 100 rect scale by 0.5 to 100 x 50,
    // placed 25 units down. Radii and mask then follow the smaller rect.
    if (st.fit == ImageFit::Contain) {
      const float sc = std::min(sx, sy);
      const float w = srcW * sc, h = srcH * sc;
      dst = {dst.x + (dst.w - w) * 0.5f, dst.y + (dst.h - h) * 0.5f, w, h};
    } else {
      // Cover shrinks the texture part instead: the same picture scales by 1, half its width fits,
      // and u runs from 0.25 to 0.75.
      const float sc = std::max(sx, sy);
      const float uw = uv.w * (dst.w / sc) / srcW, vh = uv.h * (dst.h / sc) / srcH;
      uv = {uv.x + (uv.w - uw) * 0.5f, uv.y + (uv.h - vh) * 0.5f, uw, vh};
    }
  }
  // A bottom-up texture has its lowest row at v = 0, so v has to run backwards: a full picture
  // starts at 1 with height -1.
  if (flip) uv = {uv.x, 1 - uv.y, uv.w, -uv.h};

  const float k = ppu * scale();
  Vertex common{};
  setCommonClip(common);
  clampRadii(st.radii, dst.w, dst.h, k, common.radii);
  common.shape[0] = dst.w * 0.5f * k;
  common.shape[1] = dst.h * 0.5f * k;
  common.shape[3] = kImage;
  packColor(st.tint, common.c0);
  setMask(st.mask, common.mask);
  const Vec2 centre = dst.center();
  if (!st.slice.active()) {
    // No growth here: the image program softens an edge only for rounded corners, so a larger quad
    // would show texels outside the rect.
    emit({dst, centre, 0, uv}, common, nullptr);
    return;
  }
  // Nine slices: the corners keep their size, the edges and the middle stretch.
  const NineSlice& n = st.slice;
  // Drawn insets are in units and include the scale, while the texture insets below are in source
  // texels.
  const float l = n.left * n.scale, r = n.right * n.scale, t = n.top * n.scale,
              b = n.bottom * n.scale;
  const float xs[4] = {dst.x, dst.x + l, dst.right() - r, dst.right()};
  const float ys[4] = {dst.y, dst.y + t, dst.bottom() - b, dst.bottom()};
  const float us[4] = {uv.x, uv.x + n.left / tw, uv.x + uv.w - n.right / tw, uv.x + uv.w};
  // For a flipped picture the insets go the other way: with 64 texels of height and a top inset of
  // 16, v goes from 1 to 0.75.
  const float vsign = uv.h < 0 ? -1.0f : 1.0f;
  const float vs[4] = {uv.y, uv.y + vsign * n.top / th, uv.y + uv.h - vsign * n.bottom / th,
                       uv.y + uv.h};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const Rect cell{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
      // A zero inset leaves an empty row or column, and insets larger than the rect leave a
      // negative middle; such cells are skipped.
      if (cell.w <= 0 || cell.h <= 0) continue;
      // The cells share the centre and half size of the full picture, so rounded corners and masks
      // apply to the picture as one shape.
      emit({cell, centre, 0, {us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]}}, common,
           nullptr);
    }
}

// Emits one quad per glyph. It relies on uploadAtlas() having run for this atlas earlier in the
// frame.
void GlRenderer::Impl::text(const DrawList& list, const TextCmd& cmd) {
  if (!cmd.atlas) return;
  // Glyph quads give texels of the page and the sampler wants 0..1; with a page of 1024, texel 512
  // becomes 0.5.
  const float inv = 1.0f / static_cast<float>(cmd.atlas->pageSize());
  use(kSolidProgram, false);
  Vertex common{};
  setCommonClip(common);
  common.shape[3] = kGlyph;
  packColor(cmd.color, common.c0);
  auto pages = atlases.find(cmd.atlas->id());
  if (pages == atlases.end()) return;
  for (std::uint32_t i = 0; i < cmd.glyphCount; ++i) {
    const GlyphQuad& g = list.glyphQuads()[cmd.glyphFirst + i];
    // A quad that names a page without a texture is skipped rather than read past the end of the
    // vector.
    if (g.page >= pages->second.pages.size()) continue;
    const GLuint page = pages->second.pages[g.page];
    // Text spread over several pages breaks into a new draw call wherever the page changes.
    bindAtlas(page);
    emit({g.dst,
          g.dst.center(),
          0,
          {g.u0 * inv, g.v0 * inv, (g.u1 - g.u0) * inv, (g.v1 - g.v0) * inv}},
         common, nullptr);
  }
}

// Redirects drawing into a cleared, transparent texture of the target's size until the matching
// popLayer().
void GlRenderer::Impl::pushLayer(float opacity) {
  // The waiting quads belong to the framebuffer that is bound now.
  flush();
  // Pooled layers fit one target size only. The size is fixed within a draw and no layer stays
  // open between draws, so the pool holds all the layers there are when it is thrown away.
  if (layerWidth != width || layerHeight != height) {
    for (Layer& l : layerPool) {
      glDeleteFramebuffers(1, &l.fbo);
      glDeleteTextures(1, &l.texture);
    }
    layerPool.clear();
    layerWidth = width;
    layerHeight = height;
  }
  Layer layer;
  if (!layerPool.empty()) {
    layer = layerPool.back();
    layerPool.pop_back();
  } else {
    makeColorTarget(width, height, GL_NEAREST, layer.texture, layer.fbo);
  }
  layer.opacity = opacity;
  glBindFramebuffer(GL_FRAMEBUFFER, layer.fbo);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  layers.push_back(layer);
  ++stats.layers;
}

// Closes the innermost layer and draws its content, faded, into the layer or target around it. The
// order matters: the waiting quads go into the layer, then the outer framebuffer is bound, then
// the layer is sampled.
void GlRenderer::Impl::popLayer() {
  flush();
  Layer layer = layers.back();
  layers.pop_back();
  glBindFramebuffer(GL_FRAMEBUFFER, layers.empty() ? targetFbo : layers.back().fbo);
  // What the layer holds, at its opacity, outside any clip or transform (its content was
  // clipped and transformed when drawn).
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  // Rounded outwards to whole pixels and cut to the target. An untouched layer on an 800 pixel
  // wide target gives x0 = 800 and x1 = 0, so nothing is drawn.
  const float x0 = std::clamp(std::floor(layer.x0), 0.0f, fw),
              y0 = std::clamp(std::floor(layer.y0), 0.0f, fh);
  const float x1 = std::clamp(std::ceil(layer.x1), 0.0f, fw),
              y1 = std::clamp(std::ceil(layer.y1), 0.0f, fh);
  if (x1 > x0 && y1 > y0) {
    use(kImageProgram, false);
    bindImage(layer.texture);
    Vertex v{};
    v.clip[0] = v.clip[1] = -1e6f;
    v.clip[2] = v.clip[3] = 1e6f;
    v.shape[3] = kImage;
    // White at the layer's opacity premultiplies to the same value in all four channels, which
    // scales the premultiplied layer evenly.
    packColor(Color::white(layer.opacity), v.c0);
    const float pos[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 4; ++i) {
      Vertex c = v;
      c.x = pos[i][0];
      c.y = pos[i][1];
      c.u = pos[i][0] / fw;
      // The layer's rows start at the bottom, so pixel row 0 is at v = 1. Texels and pixels
      // coincide, which is why the layer's nearest filter is enough.
      c.v = 1 - pos[i][1] / fh;
      vertices.push_back(c);
    }
    // These vertices bypass emit(), so the enclosing layer's bounds have to be widened by hand.
    if (!layers.empty()) {
      Layer& parent = layers.back();
      parent.x0 = std::min(parent.x0, x0);
      parent.y0 = std::min(parent.y0, y0);
      parent.x1 = std::max(parent.x1, x1);
      parent.y1 = std::max(parent.y1, y1);
    }
  }
  // Must come before the layer returns to the pool, because a following group could take its
  // texture and clear it while this quad still waits.
  flush();
  layerPool.push_back(layer);
}

// ---------------------------------------------------------------------------------------------

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
GlRenderer::~GlRenderer() = default;

// Builds the programs, the vertex layout and the white texture. The context must be current. On an
// early return the destructor of Impl deletes what it already holds, while the shaders are deleted
// by hand.
Result<std::unique_ptr<GlRenderer>> GlRenderer::create(const Resources* resources) {
  if (epoxy_gl_version() < 33) return fail("draw2d: no current OpenGL 3.3 context");
  auto impl = std::make_unique<Impl>();
  impl->resources = resources;
  auto vs = compile(GL_VERTEX_SHADER, kVertex);
  if (!vs) return vs.error();
  for (int i = 0; i < kPrograms; ++i) {
    // The index splits into the defines: 5 compiles PROGRAM 2 with MASKED 1. The version line has
    // to come first in the source, so the defines go between it and the body.
    const std::string source = std::string(kFragmentHead) + "#define PROGRAM " +
                               std::to_string(i / 2) + "\n#define MASKED " + std::to_string(i % 2) +
                               "\n" + kFragment;
    auto fs = compile(GL_FRAGMENT_SHADER, source.c_str());
    if (!fs) {
      glDeleteShader(*vs);
      return fs.error();
    }
    GLuint program = glCreateProgram();
    // Stored before linking, so a program that fails to link is deleted along with Impl.
    impl->programs[static_cast<std::size_t>(i)] = program;
    glAttachShader(program, *vs);
    glAttachShader(program, *fs);
    glLinkProgram(program);
    // GL keeps an attached shader alive until its program goes, so it can be released at once.
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char text[2048] = {};
      glGetProgramInfoLog(program, sizeof text, nullptr, text);
      glDeleteShader(*vs);
      return fail(std::string("draw2d: shader does not link: ") + text);
    }
    impl->viewportLocs[static_cast<std::size_t>(i)] = glGetUniformLocation(program, "uViewport");
    glUseProgram(program);
    // Sampler units are part of a program's state, so setting them once is enough. A program
    // without one of the samplers reports location -1, which GL ignores.
    glUniform1i(glGetUniformLocation(program, "uAtlas"), 0);
    glUniform1i(glGetUniformLocation(program, "uImage"), 1);
  }
  glDeleteShader(*vs);

  glGenVertexArrays(1, &impl->vao);
  glGenBuffers(1, &impl->vbo);
  glGenBuffers(1, &impl->ibo);
  glBindVertexArray(impl->vao);
  // The attribute pointers capture the array buffer bound at the time they are set, and the vertex
  // array object remembers the element buffer, so draw() has to bind only the object.
  glBindBuffer(GL_ARRAY_BUFFER, impl->vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, impl->ibo);
  const auto stride = static_cast<GLsizei>(sizeof(Vertex));
  auto floats = [&](GLuint loc, int n, std::size_t offset) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
  };
  auto bytes = [&](GLuint loc, std::size_t offset) {
    glEnableVertexAttribArray(loc);
    // Normalised, so a byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offset));
  };
  floats(0, 2, offsetof(Vertex, x));
  floats(1, 2, offsetof(Vertex, lx));
  floats(2, 2, offsetof(Vertex, u));
  bytes(3, offsetof(Vertex, c0));
  bytes(4, offsetof(Vertex, c1));
  bytes(5, offsetof(Vertex, cb));
  floats(6, 4, offsetof(Vertex, radii));
  floats(7, 4, offsetof(Vertex, shape));
  floats(8, 4, offsetof(Vertex, grad));
  floats(9, 4, offsetof(Vertex, mask));
  floats(10, 4, offsetof(Vertex, clip));
  glBindVertexArray(0);

  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &impl->white);
  glBindTexture(GL_TEXTURE_2D, impl->white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter needs mipmaps, and without them this texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (glGetError() != GL_NO_ERROR) return fail("draw2d: GL error while setting up");
  return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

// Draws the list into the target in list order. Groups the list leaves open are closed at the end,
// and surplus pops are ignored.
void GlRenderer::draw(const DrawList& list, const FrameTarget& target) {
  Impl& m = *impl_;
  // Reset before the size check, so an empty target reports zeros rather than the previous frame's
  // counts.
  m.stats = {};
  if (target.width <= 0 || target.height <= 0) return;
  m.width = target.width;
  m.height = target.height;
  m.targetFbo = target.framebuffer;
  m.ppu = list.pixelsPerUnit();

  // Every atlas the list draws from is brought up to date before anything is drawn.
  const GlyphAtlas* lastAtlas = nullptr;
  for (const Command& c : list.commands())
    if (const auto* t = std::get_if<TextCmd>(&c); t && t->atlas && t->atlas != lastAtlas) {
      // Only direct repeats are skipped; an atlas that comes up again after another one is simply
      // checked again.
      m.uploadAtlas(*t->atlas);
      lastAtlas = t->atlas;
    }

  // The state this renderer needs, whatever the context's last user left.
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.width, target.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_MULTISAMPLE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // For premultiplied colours: the source is added as it is, over the destination dimmed by the
  // source's alpha.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (target.clear) {
    const Color& c = *target.clear;
    // The target holds premultiplied colour too, so the clear colour is converted from straight
    // alpha.
    glClearColor(c.r * c.a, c.g * c.a, c.b * c.a, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindVertexArray(m.vao);
  m.program = -1;

  m.transforms.assign(1, Transform{});
  m.clips.assign(1, Clip{});
  m.layers.clear();
  // Depth of opacity groups at 0 (skipped) and of the pushes inside them.
  int hidden = 0;
  // One entry per open opacity group, telling the pop whether a layer was pushed for it; groups at
  // 0 or 1 need none.
  std::vector<bool> opacityLayered;

  for (const Command& c : list.commands()) {
    if (hidden > 0) {
      // Inside a group at opacity 0: only the nesting counts.
      if (std::holds_alternative<PushOpacityCmd>(c)) ++hidden;
      // With a group at 0.5 inside one at 0 the count runs 1, 2, 1, 0, and at 0 the outer group
      // has ended. Clip and transform commands are skipped as well, so their pushes and pops must
      // pair up within the group.
      if (std::holds_alternative<PopOpacityCmd>(c)) --hidden;
      if (hidden > 0) continue;
      // Removes the entry made when the hidden group was opened; the groups inside it made none.
      opacityLayered.pop_back();
      continue;
    }
    std::visit(
        [&](const auto& cmd) {
          using T = std::decay_t<decltype(cmd)>;
          if constexpr (std::is_same_v<T, BoxCmd>) {
            m.box(list, cmd);
          } else if constexpr (std::is_same_v<T, ImageCmd>) {
            m.image(list, cmd);
          } else if constexpr (std::is_same_v<T, TextCmd>) {
            m.text(list, cmd);
          } else if constexpr (std::is_same_v<T, PushClipCmd>) {
            // A rotated clip is applied as its bounding rectangle, since the shader clips to an
            // upright one.
            const Rect r = transformRect(m.transforms.back(), cmd.rect);
            const Clip& outer = m.clips.back();
            Clip clip;
            clip.x0 = std::max(outer.x0, r.x * m.ppu);
            clip.y0 = std::max(outer.y0, r.y * m.ppu);
            // Keeps x1 from falling below x0: a clip at 150..200 inside one at 0..100 becomes
            // 150..150, empty instead of inverted.
            clip.x1 = std::max(clip.x0, std::min(outer.x1, r.right() * m.ppu));
            clip.y1 = std::max(clip.y0, std::min(outer.y1, r.bottom() * m.ppu));
            // Nested rounded clips keep the innermost radius.
            clip.radius = cmd.radius > 0 ? cmd.radius * m.ppu * m.scale() : outer.radius;
            // `outer` refers into this vector and may dangle after the push, so it is read only
            // before.
            m.clips.push_back(clip);
          } else if constexpr (std::is_same_v<T, PopClipCmd>) {
            if (m.clips.size() > 1) m.clips.pop_back();
          } else if constexpr (std::is_same_v<T, PushOpacityCmd>) {
            if (cmd.opacity <= 0) {
              hidden = 1;
              opacityLayered.push_back(false);
            } else if (cmd.opacity < 1) {
              m.pushLayer(cmd.opacity);
              opacityLayered.push_back(true);
            } else {
              opacityLayered.push_back(false);
            }
          } else if constexpr (std::is_same_v<T, PopOpacityCmd>) {
            if (!opacityLayered.empty()) {
              if (opacityLayered.back()) m.popLayer();
              opacityLayered.pop_back();
            }
          } else if constexpr (std::is_same_v<T, PushTransformCmd>) {
            m.transforms.push_back(m.transforms.back() * cmd.transform);
          } else if constexpr (std::is_same_v<T, PopTransformCmd>) {
            if (m.transforms.size() > 1) m.transforms.pop_back();
          }
        },
        c);
  }
  while (!m.layers.empty()) m.popLayer();
  // Quads emitted since the last change of state are still waiting at this point.
  m.flush();
  // What the next user of the context may take for granted.
  glDisable(GL_BLEND);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
}

// The counts of the last draw(). Pictures uploaded after it, through putTexture() or
// textureSize(), are still added until the next draw resets them.
const Frame2DStats& GlRenderer::lastFrame() const {
  return impl_->stats;
}

// Stores a picture under a name, replacing an earlier one; an empty image leaves the earlier one
// in place.
void GlRenderer::putTexture(std::string_view name, const render::Image& image) {
  if (image.empty()) return;
  // emplace() does not overwrite, so the old entry must go first. This also clears the mark of a
  // name once looked up in vain.
  forgetTexture(name);
  Texture t;
  t.id = impl_->upload(image);
  t.width = image.width;
  t.height = image.height;
  impl_->textures.emplace(std::string(name), t);
}

// Drops the cached picture or the note that it is missing, so the next use of the name searches
// again.
void GlRenderer::forgetTexture(std::string_view name) {
  auto it = impl_->textures.find(name);
  if (it == impl_->textures.end()) return;
  if (it->second.id) glDeleteTextures(1, &it->second.id);
  impl_->textures.erase(it);
}

// May load and upload the picture as a side effect, so it needs the current context as drawing
// does.
std::optional<Vec2> GlRenderer::textureSize(std::string_view name) {
  Texture* t = impl_->texture(name);
  if (!t) return std::nullopt;
  return Vec2{static_cast<float>(t->width), static_cast<float>(t->height)};
}

// Registers or replaces the texture for `id`. Only the GL name is kept, so the owner must keep the
// texture alive while lists refer to it, and register it again when its size changes.
void GlRenderer::setRenderTexture(std::uint32_t id, std::uint32_t glTexture, int width, int height,
                                  bool bottomUp) {
  impl_->renderTextures[id] = {glTexture, width, height, bottomUp};
}

void GlRenderer::forgetRenderTexture(std::uint32_t id) {
  impl_->renderTextures.erase(id);
}

// Makes an offscreen target that the caller releases with destroyCanvas(). The default framebuffer
// is bound afterwards, whatever was bound before.
Result<Canvas> GlRenderer::createCanvas(int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return fail("draw2d: no canvas of " + std::to_string(width) + "x" + std::to_string(height));
  Canvas c;
  c.width = width;
  c.height = height;
  makeColorTarget(width, height, GL_LINEAR, c.texture, c.framebuffer);
  // Asked while the new framebuffer is still bound, since the query concerns the current binding.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    destroyCanvas(c);
    return fail("draw2d: canvas framebuffer incomplete");
  }
  return c;
}

void GlRenderer::destroyCanvas(Canvas& canvas) {
  if (canvas.framebuffer) glDeleteFramebuffers(1, &canvas.framebuffer);
  if (canvas.texture) glDeleteTextures(1, &canvas.texture);
  // Clearing the names makes a second call on the same canvas harmless.
  canvas = {};
}

// Reads a canvas back as an image with straight alpha.
Result<render::Image> GlRenderer::readPixels(const Canvas& canvas) {
  if (!canvas.framebuffer) return fail("draw2d: no canvas");
  auto pixels = platform::readFramebuffer(canvas.framebuffer, {canvas.width, canvas.height});
  if (!pixels) return pixels.error();
  render::Image img;
  img.width = pixels->width;
  img.height = pixels->height;
  img.rgba = std::move(pixels->rgba);
  // Back to straight alpha, as pictures are stored.
  for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    const unsigned a = img.rgba[i + 3];
    // Opaque texels are the same in both forms, and at alpha 0 there is nothing to divide by.
    if (a == 0 || a == 255) continue;
    // Half the alpha is added to round to nearest: 100 at alpha 128 gives (25500 + 64) / 128 =
    // 199. A channel stored as 200 can thus come back as 199, because 8 bits lose precision at low
    // alpha. The limit of 255 catches a channel larger than its alpha.
    for (int c = 0; c < 3; ++c)
      img.rgba[i + c] =
          static_cast<std::uint8_t>(std::min(255u, (img.rgba[i + c] * 255u + a / 2) / a));
  }
  return img;
}

}  // namespace engine::draw2d
