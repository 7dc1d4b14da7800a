// The OpenGL device's drawing: state applied before a draw, the draws, and Clear.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/gfx/GLDeviceLocal.h"
#include "platform/gfx/VertexAttributes.h"

namespace gfx {
namespace GLDeviceLocal {

// Turns the recorded state into GL calls just before it is needed. The mapping functions translate
// the device's numbers to GL enums, with a default for unknown values. PrepareDraw runs the steps
// the draws share: targets, pending depth clears, program, render states, registers and samplers;
// ApplyVertexInput follows once the source of stream 0 is known. Dirty flags and remembered ids
// let unchanged state be skipped, so code that changes GL state directly must mark it dirty. Clear
// can postpone clearing a whole depth image by noting it there, and FinishPendingClear does it
// when the contents are needed.
GLenum BlendFactor(uint32_t blend) {
    switch (blend) {
        case BLEND_ZERO:
            return GL_ZERO;
        case BLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        default:
            return GL_ONE;
    }
}

// Everything outside 2 to 5 adds, including the initial value 1.
GLenum BlendOp(uint32_t op) {
    switch (op) {
        case 2:
            return GL_FUNC_SUBTRACT;
        case 3:
            return GL_FUNC_REVERSE_SUBTRACT;
        case 4:
            return GL_MIN;
        case 5:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// CMP_ALWAYS has no case of its own: it shares the default with unknown values, so a bad
// comparison lets everything pass.
GLenum CompareFunc(uint32_t cmp) {
    switch (cmp) {
        case CMP_NEVER:
            return GL_NEVER;
        case CMP_LESS:
            return GL_LESS;
        case CMP_EQUAL:
            return GL_EQUAL;
        case CMP_LESSEQUAL:
            return GL_LEQUAL;
        case CMP_GREATER:
            return GL_GREATER;
        case CMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case CMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

// The names are easy to mix up: GL_INCR and GL_DECR stop at the ends of the range and so match the
// SAT operations, while the plain device operations wrap around and need the WRAP forms.
GLenum StencilOp(uint32_t op) {
    switch (op) {
        case STENCILOP_ZERO:
            return GL_ZERO;
        case STENCILOP_REPLACE:
            return GL_REPLACE;
        case STENCILOP_INCRSAT:
            return GL_INCR;
        case STENCILOP_DECRSAT:
            return GL_DECR;
        case STENCILOP_INVERT:
            return GL_INVERT;
        case STENCILOP_INCR:
            return GL_INCR_WRAP;
        case STENCILOP_DECR:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

// Wrapping is the default, which agrees with the initial sampler states.
GLenum AddressMode(uint32_t address) {
    switch (address) {
        case TADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

// Unknown types become triangle lists here and in VertexCountOf alike; the two must stay in step,
// or a draw would use the wrong number of vertices.
GLenum PrimitiveMode(uint32_t type) {
    switch (type) {
        case PT_POINTLIST:
            return GL_POINTS;
        case PT_LINELIST:
            return GL_LINES;
        case PT_LINESTRIP:
            return GL_LINE_STRIP;
        case PT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case PT_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

// Converts a primitive count to a vertex count: 4 primitives need 12 vertices as a triangle list,
// 6 as a strip or fan, 8 as a line list and 5 as a line strip. Zero primitives would still give 2
// for a triangle strip, so the draws refuse a count of 0 themselves.
uint32_t VertexCountOf(uint32_t type, uint32_t primitives) {
    switch (type) {
        case PT_POINTLIST:
            return primitives;
        case PT_LINELIST:
            return primitives * 2;
        case PT_LINESTRIP:
            return primitives + 1;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN:
            return primitives + 2;
        default:
            return primitives * 3;
    }
}

// The attribute layout of a declaration type: components, GL type, normalised.

// --- Applying state before a draw ---

bool GLDevice::ApplyTargets() {
    // Bound even when nothing changed, because draws and glClear act on whichever framebuffer is
    // bound.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    if (!m_targetsDirty) {
        return true;
    }
    // An empty target keeps GL_NONE in its slot, so shader output 1 still goes to target 1 when
    // target 0 has no colour image.
    GLenum buffers[2] = {GL_NONE, GL_NONE};
    for (uint32_t i = 0; i < 2; ++i) {
        if (AttachSurface(m_framebuffer, GL_COLOR_ATTACHMENT0 + i, m_renderTargets[i])) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    const bool stencil = m_depthStencil && m_depthStencil->image->info.stencil;
    // Empties both depth and stencil first. If a depth-only surface follows one with stencil, the
    // old image would otherwise stay on the stencil attachment.
    glNamedFramebufferTexture(m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    AttachSurface(m_framebuffer, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, m_depthStencil);
    glNamedFramebufferDrawBuffers(m_framebuffer, 2, buffers);
    if (buffers[0] == GL_NONE && m_renderTargets[0]) {
        // A colourless target (NULL format) still gives the framebuffer its size.
        glNamedFramebufferParameteri(m_framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH,
                                     GLint(m_renderTargets[0]->image->LevelWidth(m_renderTargets[0]->level)));
        glNamedFramebufferParameteri(m_framebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT,
                                     GLint(m_renderTargets[0]->image->LevelHeight(m_renderTargets[0]->level)));
    }
    // Completeness is checked only when the attachments have changed, which spares the query at
    // the other draws.
    m_targetsDirty = false;
    return glCheckNamedFramebufferStatus(m_framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GLDevice::ApplyRenderStates() {
    if (!m_statesDirty) {
        return;
    }
    // Viewport, scissor and all render states share this one flag, so a change to any of them
    // applies the whole set again.
    m_statesDirty = false;
    const uint32_t* rs = m_renderStates;
    glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width), GLsizei(m_viewport.height));
    glDepthRangef(m_viewport.minZ, m_viewport.maxZ);
    if (rs[RS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        // glScissor rejects negative sizes. An inverted rectangle, say left 20 and right 10,
        // becomes 0 wide and lets no pixel through.
        glScissor(m_scissor.left, m_scissor.top, std::max(0, m_scissor.right - m_scissor.left),
                  std::max(0, m_scissor.bottom - m_scissor.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // The answer of DepthTestPassesAll depends on the pending clear as well as on the states, so
    // whatever changes that clear must also set m_statesDirty. Clear, FinishPendingClear and
    // SetDepthStencilSurface do.
    if (rs[RS_ZENABLE] && !DepthTestPassesAll()) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
    const float bias = FloatOf(rs[RS_DEPTHBIAS]), slope = FloatOf(rs[RS_SLOPESCALEDEPTHBIAS]);
    // Both offsets are turned on together so that the bias also holds for polygons drawn as lines.
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        // A bias of 0.0001, for example, becomes about 1678 units.
        glPolygonOffset(slope, bias * 16777216.0f);  // the bias is in depth units; GL's unit is 2^-24 here
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Windings are named as seen on screen (y down); GL, with the upper-left origin, judges them the same way.
    // Front faces are the clockwise ones; CULL_CCW (the default) drops the counter-clockwise back faces.
    switch (rs[RS_CULLMODE]) {
        // The front face stays clockwise in both culling cases; only the side that is dropped
        // changes.
        case CULL_CW:
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            glCullFace(GL_FRONT);
            break;
        case CULL_CCW:
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == 1 ? GL_POINT : rs[RS_FILLMODE] == 2 ? GL_LINE : GL_FILL);
    if (rs[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        // Without separate alpha blending the colour factors and operation apply to alpha too, and
        // the alpha states are ignored.
        if (rs[RS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(BlendFactor(rs[RS_SRCBLEND]), BlendFactor(rs[RS_DESTBLEND]),
                                BlendFactor(rs[RS_SRCBLENDALPHA]), BlendFactor(rs[RS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendOp(rs[RS_BLENDOP]), BlendOp(rs[RS_BLENDOPALPHA]));
        } else {
            glBlendFunc(BlendFactor(rs[RS_SRCBLEND]), BlendFactor(rs[RS_DESTBLEND]));
            glBlendEquation(BlendOp(rs[RS_BLENDOP]));
        }
    } else {
        glDisable(GL_BLEND);
    }
    if (rs[RS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(rs[RS_STENCILFUNC]), GLint(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
        glStencilOp(StencilOp(rs[RS_STENCILFAIL]), StencilOp(rs[RS_STENCILZFAIL]), StencilOp(rs[RS_STENCILPASS]));
        // Set only while the stencil test is on. Clear and FinishPendingClear set the mask they
        // need themselves, so they do not depend on the value left here.
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const uint32_t mask = rs[RS_COLORWRITEENABLE];
    glColorMask((mask & COLORWRITE_RED) != 0, (mask & COLORWRITE_GREEN) != 0, (mask & COLORWRITE_BLUE) != 0,
                (mask & COLORWRITE_ALPHA) != 0);
    // glPointSize refuses sizes of 0 or less; sizes below one pixel are raised to 1.
    glPointSize(std::max(1.0f, FloatOf(rs[RS_POINTSIZE])));
}

// Binds the texture of each stage at every draw, but rewrites a sampler object only if its states
// changed or its texture went from one level to several or back.
void GLDevice::ApplySamplers() {
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        GLImage* image = m_textures[stage] ? GetGLImage(m_textures[stage]) : nullptr;
        glBindTextureUnit(stage, image ? image->Realize() : 0);
        // With one level the mipmap filter picks that level whatever the footprint: plain filtering gives the
        // same texels without the rasteriser working out a level of detail for every pixel.
        const bool oneLevel = image && image->levels == 1;
        // The minification filter chosen below depends on the texture as well as on the sampler
        // states, so a different texture alone can make the sampler object out of date.
        if (oneLevel != m_samplerOneLevel[stage]) {
            m_samplerOneLevel[stage] = oneLevel;
            m_samplerDirty[stage] = true;
        }
        if (!m_samplerDirty[stage]) {
            continue;
        }
        m_samplerDirty[stage] = false;
        const uint32_t* s = m_samplerStates[stage];
        const GLuint sampler = m_samplers[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[SAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[SAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[SAMP_ADDRESSW])));
        // The colour is an ARGB word: 0x80FF0000 gives red 1.0, green 0, blue 0 and alpha 128/255,
        // about 0.5. GL wants the order red, green, blue, alpha.
        const uint32_t c = s[SAMP_BORDERCOLOR];
        const float border[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        // Filter values from TEXF_LINEAR upwards count as linear; any anisotropy is set separately
        // below.
        const bool magLinear = s[SAMP_MAGFILTER] >= TEXF_LINEAR;
        const bool minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        // With TEXF_NONE as mip filter this plain filter stays, and only the base level is
        // sampled. Otherwise the first half of the GL name is the filter within a level and the
        // second the one between levels: linear with a point mip filter gives
        // GL_LINEAR_MIPMAP_NEAREST.
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (oneLevel) {
            // minFilter stays without a mipmap mode
        } else if (s[SAMP_MIPFILTER] == TEXF_POINT) {
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        } else if (s[SAMP_MIPFILTER] >= TEXF_LINEAR) {
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        // GL rejects an anisotropy below 1, so a recorded 0 is raised; for other filters 1 turns
        // the effect off.
        const float anisotropy =
            s[SAMP_MINFILTER] == TEXF_ANISOTROPIC ? float(std::max(1u, s[SAMP_MAXANISOTROPY])) : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(s[SAMP_MIPMAPLODBIAS]));
        // The state names the most detailed level allowed, which is a lower limit in GL's terms: a
        // value of 2 keeps levels 0 and 1 from being used.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[SAMP_MAXMIPLEVEL]));
        glBindSampler(stage, sampler);
    }
}

// The texture units a linked program samples: its active sampler uniforms' bindings, a bit each.
uint32_t SampledUnits(GLuint program) {
    // Lists the sampler types by which the loop below tells samplers from other uniforms. A
    // sampler type missing here would leave its unit out of the mask, and PrepareDraw would not
    // finish a pending clear for it.
    static const GLenum kSamplerTypes[] = {GL_SAMPLER_1D,
                                           GL_SAMPLER_2D,
                                           GL_SAMPLER_3D,
                                           GL_SAMPLER_CUBE,
                                           GL_SAMPLER_1D_SHADOW,
                                           GL_SAMPLER_2D_SHADOW,
                                           GL_SAMPLER_1D_ARRAY,
                                           GL_SAMPLER_2D_ARRAY,
                                           GL_SAMPLER_1D_ARRAY_SHADOW,
                                           GL_SAMPLER_2D_ARRAY_SHADOW,
                                           GL_SAMPLER_2D_MULTISAMPLE,
                                           GL_SAMPLER_2D_MULTISAMPLE_ARRAY,
                                           GL_SAMPLER_CUBE_SHADOW,
                                           GL_SAMPLER_BUFFER,
                                           GL_SAMPLER_2D_RECT,
                                           GL_SAMPLER_2D_RECT_SHADOW,
                                           GL_SAMPLER_CUBE_MAP_ARRAY,
                                           GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW,
                                           GL_INT_SAMPLER_1D,
                                           GL_INT_SAMPLER_2D,
                                           GL_INT_SAMPLER_3D,
                                           GL_INT_SAMPLER_CUBE,
                                           GL_INT_SAMPLER_1D_ARRAY,
                                           GL_INT_SAMPLER_2D_ARRAY,
                                           GL_INT_SAMPLER_2D_MULTISAMPLE,
                                           GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY,
                                           GL_INT_SAMPLER_BUFFER,
                                           GL_INT_SAMPLER_2D_RECT,
                                           GL_INT_SAMPLER_CUBE_MAP_ARRAY,
                                           GL_UNSIGNED_INT_SAMPLER_1D,
                                           GL_UNSIGNED_INT_SAMPLER_2D,
                                           GL_UNSIGNED_INT_SAMPLER_3D,
                                           GL_UNSIGNED_INT_SAMPLER_CUBE,
                                           GL_UNSIGNED_INT_SAMPLER_1D_ARRAY,
                                           GL_UNSIGNED_INT_SAMPLER_2D_ARRAY,
                                           GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE,
                                           GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY,
                                           GL_UNSIGNED_INT_SAMPLER_BUFFER,
                                           GL_UNSIGNED_INT_SAMPLER_2D_RECT,
                                           GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY};
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    uint32_t units = 0;
    for (GLint i = 0; i < count; ++i) {
        // The results come back in this order: values[0] is the type, values[1] the array size and
        // values[2] the location.
        const GLenum properties[3] = {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION};
        GLint values[3] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 3, properties, 3, nullptr, values);
        // Uniforms inside blocks have location -1 and hold no texture unit, so they are passed
        // over.
        if (values[2] < 0 || std::find(std::begin(kSamplerTypes), std::end(kSamplerTypes), GLenum(values[0])) ==
                                 std::end(kSamplerTypes)) {
            continue;
        }
        // Array elements have consecutive locations: three samplers starting at location 5 are
        // read from 5, 6 and 7.
        for (GLint element = 0; element < values[1]; ++element) {
            GLint unit = -1;
            glGetUniformiv(program, values[2] + element, &unit);
            // The mask has 32 bits, and shifting by 32 or more would be undefined. Units 0 and 3
            // together give the value 9.
            if (unit >= 0 && unit < 32) {
                units |= 1u << unit;
            }
        }
    }
    return units;
}

// Finds or links the program for the current pair of shaders, makes it current and keeps its pixel
// offset in line with the viewport. Returns false if there is no vertex shader or the pair has no
// usable program.
bool GLDevice::ApplyProgram() {
    // Programs built from shaders that no longer exist are removed first. Either half of the key
    // can match, since one shader may take part in several pairs.
    for (uint32_t gone : m_shared->TakeGoneShaders()) {
        for (auto it = m_programs.begin(); it != m_programs.end();) {
            if (uint32_t(it->first >> 32) == gone || uint32_t(it->first) == gone) {
                glDeleteProgram(it->second);
                m_programRecords.erase(it->second);
                if (m_usedProgram == it->second) {
                    m_usedProgram = 0;  // a new program may get the name
                }
                // erase returns the next entry, so the iterator advances in the other branch only;
                // advancing here as well would skip an entry.
                it = m_programs.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!m_vertexShader) {
        return false;
    }
    // The vertex shader's id fills the upper 32 bits and the pixel shader's the lower: ids 7 and
    // 12 give (7 << 32) | 12. Without a pixel shader the lower half is 0.
    const uint64_t key = (uint64_t(m_vertexShader->GetId()) << 32) | (m_pixelShader ? m_pixelShader->GetId() : 0);
    auto found = m_programs.find(key);
    GLuint program = found != m_programs.end() ? found->second : 0;
    if (found == m_programs.end()) {
        const GLuint vs = m_vertexShader->code.Realize();
        const GLuint ps = m_pixelShader ? m_pixelShader->code.Realize() : 0;
        // A pixel shader that is set but has no GL shader fails the pair; linking without it would
        // draw something other than what was asked.
        if (vs && (ps || !m_pixelShader)) {
            program = glCreateProgram();
            glAttachShader(program, vs);
            if (ps) {
                glAttachShader(program, ps);
            }
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
                std::fprintf(stderr, "gfx: a shader pair does not link:\n%s\n", log);
                glDeleteProgram(program);
                program = 0;
            }
        }
        m_programs[key] = program;  // a failed pair is not retried every draw
        if (program) {
            // Determined once after linking and kept with the program, so draws need not query its
            // uniforms again.
            m_programRecords[program].sampledUnits = SampledUnits(program);
        }
    }
    if (!program) {
        return false;
    }
    ProgramRecord& record = m_programRecords[program];
    // Unchanged program and uniform are not set again: each setting costs the driver a state validation.
    if (program != m_usedProgram) {
        glUseProgram(program);
        m_usedProgram = program;
        m_usedProgramUnits = record.sampledUnits;
    }
    // At least 1, because both are divided by below.
    const uint32_t width = std::max(1u, m_viewport.width), height = std::max(1u, m_viewport.height);
    // A uniform's value belongs to its program, so each program's record remembers the viewport
    // size it was last given. One value for the whole device would leave a program with an old
    // offset after a switch.
    uint64_t& viewport = record.viewport;
    if (viewport != ((uint64_t(width) << 32) | height)) {
        viewport = (uint64_t(width) << 32) | height;
        // Clip space is 2 units wide, so a pixel is 2/w and half a pixel 1/w: 0.0015625 for a
        // width of 640. Likewise 1/256 of a pixel in height is (2/256)/h.
        const float w = float(width), h = float(height);
        // Half a pixel right and down; then 1/256 pixel (the rasteriser's sub-pixel step) back up, because with
        // the upper-left origin GL's fill rule keeps a pixel centre lying on the bottom edge where the device
        // keeps the one on the top edge.
        glProgramUniform2f(program, kGLPixelOffsetLocation, 1.0f / w, -1.0f / h + (2.0f / 256.0f) / h);
    }
    return true;
}

// Uploads the span of registers changed since the last draw, as one piece for each stage.
// Untouched registers between two changed ones go along, which does no harm because the CPU copy
// holds their current values.
void GLDevice::ApplyRegisters() {
    for (int stage = 0; stage < 2; ++stage) {
        RegisterRange& r = m_registerDirty[stage];
        if (r.begin != r.end) {
            // With begin 10 and end 14 this writes 64 bytes at byte 160, read from float 40 of the
            // CPU copy.
            glNamedBufferSubData(m_registerBuffers[stage], GLintptr(r.begin) * 16, GLsizeiptr(r.end - r.begin) * 16,
                                 &m_registers[stage][r.begin * 4]);
            // Empties the range, so a draw without new constants uploads nothing.
            r = RegisterRange{};
        }
    }
}

// Describes the vertex data to GL. A nonzero streamZeroName replaces the buffer, offset and stride
// of stream 0, which is how DrawPrimitiveUP draws from the stream buffer; the other draws pass
// zeros and get the recorded streams.
bool GLDevice::ApplyVertexInput(uint32_t streamZeroName, uint32_t streamZeroOffset, uint32_t streamZeroStride) {
    if (!m_declaration) {
        return false;
    }
    // The attribute formats change with the declaration only: setting them again makes the driver revalidate.
    if (m_declaration->GetId() != m_appliedDeclaration) {
        m_appliedDeclaration = m_declaration->GetId();
        uint32_t wanted = 0;
        for (const VertexElement& e : m_declaration->elements) {
            const int32_t location = GetAttributeLocation(e.usage, e.usageIndex);
            GLint size;
            GLenum type;
            GLboolean normalized;
            // An element for which there is no shader attribute is left out; the rest of the
            // declaration still applies.
            if (location < 0 || !AttributeFormat(e.type, &size, &type, &normalized)) {
                continue;
            }
            glVertexArrayAttribFormat(m_vao, GLuint(location), size, type, normalized, e.offset);
            glVertexArrayAttribBinding(m_vao, GLuint(location), e.stream);
            wanted |= 1u << location;
        }
        // Compares the wanted attributes with the enabled ones and switches only those that
        // differ. Attributes left over from the previous declaration must be disabled, or GL would
        // go on fetching them.
        for (uint32_t i = 0; i < kAttributeCount; ++i) {
            const uint32_t bit = 1u << i;
            if ((wanted & bit) && !(m_enabledAttributes & bit)) {
                glEnableVertexArrayAttrib(m_vao, i);
            } else if (!(wanted & bit) && (m_enabledAttributes & bit)) {
                glDisableVertexArrayAttrib(m_vao, i);
            }
        }
        m_enabledAttributes = wanted;
    }
    // Buffers, offsets and strides can change without a new declaration, so both streams are set
    // at every draw. A stream without a buffer gets name 0.
    for (uint32_t s = 0; s < 2; ++s) {
        GLuint name = 0;
        GLintptr offset = m_streams[s].offset;
        GLsizei stride = GLsizei(m_streams[s].stride);
        if (s == 0 && streamZeroName) {
            name = streamZeroName;
            offset = streamZeroOffset;
            stride = GLsizei(streamZeroStride);
        } else if (m_streams[s].buffer) {
            name = m_streams[s].buffer->data.Realize();
        }
        glVertexArrayVertexBuffer(m_vao, s, name, offset, stride);
        // A divisor of 1 advances the stream once per instance, 0 once per vertex.
        glVertexArrayBindingDivisor(m_vao, s, (m_streams[s].frequency & kStreamInstanceData) ? 1 : 0);
    }
    return true;
}

// The number of copies DrawIndexedPrimitive draws: the low 30 bits of stream 0's frequency if its
// indexed-data flag is set, but at least 1. A count of 5 in those bits draws five instances.
uint32_t GLDevice::InstanceCount() const {
    const uint32_t f = m_streams[0].frequency;
    return (f & kStreamIndexedData) ? std::max(1u, f & 0x3FFFFFFFu) : 1;
}

// While the depth image holds its pending clear value everywhere, a depth test that every fragment passes and
// that writes nothing changes no pixel: it is left off, and the rasteriser neither reads nor clears the buffer.
// Fragment depths lie inside the depth range, within [0, 1], unless a depth bias moves them.
bool GLDevice::DepthTestPassesAll() const {
    const uint32_t* rs = m_renderStates;
    // The biases are compared as raw bits, so even -0.0 counts as a bias. That errs on the
    // cautious side: the test stays on.
    if (!m_depthStencil || !m_depthStencil->image->clearPending || rs[RS_ZWRITEENABLE] || rs[RS_STENCILENABLE] ||
        rs[RS_DEPTHBIAS] != 0 || rs[RS_SLOPESCALEDEPTHBIAS] != 0) {
        return false;
    }
    const float depth = m_depthStencil->image->pendingDepth;
    switch (rs[RS_ZFUNC]) {
        case CMP_ALWAYS:
            return true;
        case CMP_LESSEQUAL:
            // With a pending depth of 1.0 no fragment lies beyond it, so all pass; with 0.5 a
            // fragment at 0.7 would fail and the test is needed.
            return depth >= 1.0f;
        case CMP_GREATEREQUAL:
            return depth <= 0.0f;
        default:
            return false;
    }
}

// Does the pending clear of the surface's image on the GL side, on the draw framebuffer when that covers the
// whole image (so the clear joins the frame's other work), else on a framebuffer of its own.
void GLDevice::FinishPendingClear(GLSurface* surface) {
    // Does nothing when no clear is pending, so callers may call it for any surface of the device.
    GLImage& image = *surface->image;
    if (!image.clearPending) {
        return;
    }
    image.clearPending = false;
    const uint32_t width = image.LevelWidth(surface->level), height = image.LevelHeight(surface->level);
    // A clear reaches only the area common to all attachments. With a 1024 by 1024 depth image and
    // an 800 by 600 colour target, the rest of the depth image would stay uncleared. A missing
    // target sets no limit.
    auto covers = [&](const GLSurface* target) {
        return !target || (target->image->LevelWidth(target->level) >= width &&
                           target->image->LevelHeight(target->level) >= height);
    };
    // m_framebuffer may be used only while its attachments match the recorded targets, hence the
    // test of m_targetsDirty.
    const bool onDrawFramebuffer = surface == m_depthStencil && !m_targetsDirty && m_renderTargets[0] &&
                                   covers(m_renderTargets[0]) && covers(m_renderTargets[1]);
    const GLenum attachment = image.info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    if (!onDrawFramebuffer) {
        AttachSurface(m_blitDraw, attachment, surface);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, onDrawFramebuffer ? m_framebuffer : m_blitDraw);
    // Scissor test and write masks limit glClear, so all are opened to reach every pixel and every
    // stencil bit.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepthf(image.pendingDepth);
    GLbitfield mask = GL_DEPTH_BUFFER_BIT;
    if (image.info.stencil) {
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(GLint(image.pendingStencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    if (!onDrawFramebuffer) {
        // Callers may already have run ApplyTargets and expect the draw framebuffer to be bound
        // afterwards.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        AttachSurface(m_blitDraw, attachment, nullptr);
    }
    // Scissor test and masks now differ from the recorded states, and the depth test may be needed
    // again now that the clear is no longer pending.
    m_statesDirty = true;
}

// Brings GL in line with the recorded state for a draw; the vertex input is left to the caller.
// The order matters: targets come before the depth clear so that it can use the draw framebuffer,
// and render states come after all clears, because those disturb them.
bool GLDevice::PrepareDraw() {
    if (!m_shared->Acquire() || !ApplyTargets()) {
        return false;
    }
    glBindVertexArray(m_vao);
    const uint32_t* rs = m_renderStates;
    // The clear can keep waiting as long as the draw neither tests against the depth image in a
    // way that matters nor uses stencil.
    if (m_depthStencil && m_depthStencil->image->clearPending &&
        ((rs[RS_ZENABLE] && !DepthTestPassesAll()) || rs[RS_STENCILENABLE])) {
        FinishPendingClear(m_depthStencil);
    }
    // Has to come before the loop below, which relies on m_usedProgramUnits describing the program
    // of this draw.
    if (!ApplyProgram()) {
        return false;
    }
    // Only the units the program samples need their texture's clear: a texture left bound on another unit
    // (a depth buffer cleared for the next drawing, say) keeps its clear pending.
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        GLImage* image = m_textures[stage] ? GetGLImage(m_textures[stage]) : nullptr;
        if (image && image->clearPending && (m_usedProgramUnits & (1u << stage))) {
            auto* base = dynamic_cast<GLTextureBase*>(m_textures[stage]);
            // Surface (0, 0) is enough, since Clear postpones only for images with one level and
            // one face.
            FinishPendingClear(base->GetSurface(0, 0));
        }
    }
    ApplyRenderStates();
    ApplyRegisters();
    ApplySamplers();
    return true;
}

// --- Drawing ---

Result GLDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                      uint32_t primitiveCount) {
    // The two unnamed parameters are ignored. PrepareDraw runs after the cheap checks, so a
    // refused call changes no GL state.
    if (!m_indices || primitiveCount == 0 || !PrepareDraw() || !ApplyVertexInput(0, 0, 0)) {
        return kErrInvalidCall;
    }
    const bool wide = m_indices->data.desc.format == FMT_INDEX32;
    // The index buffer is part of the vertex array's state and is set at every draw, so SetIndices
    // needs no flag.
    glVertexArrayElementBuffer(m_vao, m_indices->data.Realize());
    // GL wants a byte offset: index 6 lies at byte 24 with 32-bit indices and at byte 12 with
    // 16-bit ones.
    const uintptr_t offset = uintptr_t(startIndex) * (wide ? 4 : 2);
    glDrawElementsInstancedBaseVertex(PrimitiveMode(type), GLsizei(VertexCountOf(type, primitiveCount)),
                                      wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                      GLsizei(InstanceCount()), baseVertex);
    return kOk;
}

// Draws from the recorded streams without indices. It draws a single instance, whatever frequency
// is set.
Result GLDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    if (primitiveCount == 0 || !PrepareDraw() || !ApplyVertexInput(0, 0, 0)) {
        return kErrInvalidCall;
    }
    glDrawArrays(PrimitiveMode(type), GLint(startVertex), GLsizei(VertexCountOf(type, primitiveCount)));
    return kOk;
}

// Draws vertices straight from the caller's memory by copying them into the stream buffer. The
// data has to fit into that buffer as a whole; a larger draw is refused, not split.
Result GLDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    const uint32_t bytes = VertexCountOf(type, primitiveCount) * stride;
    if (!vertices || primitiveCount == 0 || stride == 0 || bytes > kStreamBufferBytes || !PrepareDraw()) {
        return kErrInvalidCall;
    }
    // Rounds the cursor up to a whole number of strides: cursor 100 with stride 24 gives 120,
    // which is vertex 5. glDrawArrays takes its start in vertices, so another offset could not be
    // expressed.
    uint32_t at = (m_streamCursor + stride - 1) / stride * stride;
    if (at + bytes > kStreamBufferBytes) {
        glInvalidateBufferData(m_streamBuffer);  // orphan: draws in flight keep the old storage
        at = 0;
    }
    // The unsynchronized mapping does not wait for the GPU. That works because the cursor only
    // moves forward over unused bytes, and on starting again at 0 the old storage has just been
    // given up.
    void* p = glMapNamedBufferRange(m_streamBuffer, at, bytes,
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!p) {
        return kErrInvalidCall;
    }
    std::memcpy(p, vertices, bytes);
    glUnmapNamedBuffer(m_streamBuffer);
    // Moved on only after the copy, so a failed mapping uses up no space.
    m_streamCursor = at + bytes;
    // The vertices start at `at`, a whole number of strides in: draw from that vertex.
    if (!ApplyVertexInput(m_streamBuffer, 0, stride)) {
        return kErrInvalidCall;
    }
    glDrawArrays(PrimitiveMode(type), GLint(at / stride), GLsizei(VertexCountOf(type, primitiveCount)));
    SafeRelease(m_streams[0].buffer);  // the device forgets stream 0 after a draw from memory
    m_streams[0].offset = m_streams[0].stride = 0;
    return kOk;
}

// Clears the chosen buffers inside the viewport. A clear of the whole depth image is only noted on
// the image when possible; the rest is done at once through the scissor rectangle.
Result GLDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (!m_shared->Acquire() || !ApplyTargets()) {
        return kErrInvalidCall;
    }
    ApplyRenderStates();
    // Clear fills the viewport (within the scissor rectangle when that test is on), whatever the masks say.
    int32_t left = int32_t(m_viewport.x), top = int32_t(m_viewport.y);
    // The area is the overlap of both rectangles: a viewport from 0 to 800 with a scissor from 700
    // to 900 clears columns 700 to 799.
    int32_t right = left + int32_t(m_viewport.width), bottom = top + int32_t(m_viewport.height);
    if (m_renderStates[RS_SCISSORTESTENABLE]) {
        left = std::max(left, m_scissor.left);
        top = std::max(top, m_scissor.top);
        right = std::min(right, m_scissor.right);
        bottom = std::min(bottom, m_scissor.bottom);
    }
    // An empty overlap counts as success, and a pending clear stays as it is.
    if (right <= left || bottom <= top) {
        return kOk;
    }
    if (m_depthStencil && (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL))) {
        // A clear of the whole depth image waits for the first draw that reads or writes it: frames that draw
        // only with tests every fragment passes never clear it at all.
        GLImage& image = *m_depthStencil->image;
        const bool depth = (flags & CLEAR_ZBUFFER) != 0;
        const bool clearsStencil = (flags & CLEAR_STENCIL) && image.info.stencil;
        // A single noted value can stand for the image only if the clear covers all of it, so
        // mipmapped images, cubes and partial areas are cleared directly.
        const bool whole = image.levels == 1 && image.faces == 1 && left <= 0 && top <= 0 &&
                           right >= int32_t(image.width) && bottom >= int32_t(image.height);
        // The note has to cover both depth and stencil. Either a clear is already pending, so the
        // part not cleared now has a known value, or this call sets everything the image has. A
        // depth-only clear of a depth-stencil image with nothing pending goes to GL, as its
        // stencil must be kept.
        if (whole && (image.clearPending || (depth && (clearsStencil || !image.info.stencil)))) {
            if (depth) {
                // Clamped because DepthTestPassesAll compares it with 0 and 1.
                image.pendingDepth = std::clamp(z, 0.0f, 1.0f);
            }
            if (clearsStencil) {
                image.pendingStencil = stencil;
            }
            image.clearPending = true;
            // Taken out of the flags so that the code below clears only colour.
            flags &= ~(CLEAR_ZBUFFER | CLEAR_STENCIL);
        } else {
            // An earlier postponed clear must be done before a partial one, or it would later wipe
            // out what the partial one wrote.
            FinishPendingClear(m_depthStencil);
        }
    }
    // The viewport does not limit glClear, but the scissor rectangle does, so the computed area is
    // passed that way even when the scissor state is off.
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, right - left, bottom - top);
    GLbitfield mask = 0;
    if ((flags & CLEAR_TARGET) && m_renderTargets[0]) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The colour is an ARGB word, split as in ApplySamplers: 0xFF0000FF is opaque blue.
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & CLEAR_ZBUFFER) && m_depthStencil) {
        glDepthMask(GL_TRUE);
        glClearDepthf(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & CLEAR_STENCIL) && m_depthStencil && m_depthStencil->image->info.stencil) {
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Nothing is left to do if the clear was postponed or the buffers asked for are not there.
    if (mask) {
        glClear(mask);
    }
    // Besides restoring scissor and masks, this makes the next draw ask DepthTestPassesAll again,
    // since a postponed clear may have changed its answer.
    m_statesDirty = true;
    return kOk;
}

}  // namespace GLDeviceLocal
}  // namespace gfx
