// The OpenGL device's drawing: state applied before a draw, the draws, and Clear.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GLDeviceLocal.h"
#include "platform/gfx/VertexAttributes.h"

namespace gfx {
namespace GLDeviceLocal {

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
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    if (!targetsDirty_) {
        return true;
    }
    GLenum buffers[2] = {GL_NONE, GL_NONE};
    for (uint32_t i = 0; i < 2; ++i) {
        if (AttachSurface(framebuffer_, GL_COLOR_ATTACHMENT0 + i, renderTargets_[i])) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    const bool stencil = depthStencil_ && depthStencil_->image->info.stencil;
    glNamedFramebufferTexture(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    AttachSurface(framebuffer_, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depthStencil_);
    glNamedFramebufferDrawBuffers(framebuffer_, 2, buffers);
    if (buffers[0] == GL_NONE && renderTargets_[0]) {
        // A colourless target (NULL format) still gives the framebuffer its size.
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_DEFAULT_WIDTH,
                                     GLint(renderTargets_[0]->image->LevelWidth(renderTargets_[0]->level)));
        glNamedFramebufferParameteri(framebuffer_, GL_FRAMEBUFFER_DEFAULT_HEIGHT,
                                     GLint(renderTargets_[0]->image->LevelHeight(renderTargets_[0]->level)));
    }
    targetsDirty_ = false;
    return glCheckNamedFramebufferStatus(framebuffer_, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GLDevice::ApplyRenderStates() {
    if (!statesDirty_) {
        return;
    }
    statesDirty_ = false;
    const uint32_t* rs = renderStates_;
    glViewport(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
    glDepthRangef(viewport_.minZ, viewport_.maxZ);
    if (rs[RS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor_.left, scissor_.top, std::max(0, scissor_.right - scissor_.left),
                  std::max(0, scissor_.bottom - scissor_.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (rs[RS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
    const float bias = FloatOf(rs[RS_DEPTHBIAS]), slope = FloatOf(rs[RS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(slope, bias * 16777216.0f);  // the bias is in depth units; GL's unit is 2^-24 here
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    // Windings are named as seen on screen (y down); GL, with the upper-left origin, judges them the same way.
    // Front faces are the clockwise ones; CULL_CCW (the default) drops the counter-clockwise back faces.
    switch (rs[RS_CULLMODE]) {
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
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const uint32_t mask = rs[RS_COLORWRITEENABLE];
    glColorMask((mask & COLORWRITE_RED) != 0, (mask & COLORWRITE_GREEN) != 0, (mask & COLORWRITE_BLUE) != 0,
                (mask & COLORWRITE_ALPHA) != 0);
    glPointSize(std::max(1.0f, FloatOf(rs[RS_POINTSIZE])));
}

void GLDevice::ApplySamplers() {
    for (uint32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        GLImage* image = textures_[stage] ? GetGLImage(textures_[stage]) : nullptr;
        glBindTextureUnit(stage, image ? image->Realize() : 0);
        if (!samplerDirty_[stage]) {
            continue;
        }
        samplerDirty_[stage] = false;
        const uint32_t* s = samplerStates_[stage];
        const GLuint sampler = samplers_[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[SAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[SAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[SAMP_ADDRESSW])));
        const uint32_t c = s[SAMP_BORDERCOLOR];
        const float border[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        const bool magLinear = s[SAMP_MAGFILTER] >= TEXF_LINEAR;
        const bool minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (s[SAMP_MIPFILTER] == TEXF_POINT) {
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        } else if (s[SAMP_MIPFILTER] >= TEXF_LINEAR) {
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        const float anisotropy =
            s[SAMP_MINFILTER] == TEXF_ANISOTROPIC ? float(std::max(1u, s[SAMP_MAXANISOTROPY])) : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(s[SAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[SAMP_MAXMIPLEVEL]));
        glBindSampler(stage, sampler);
    }
}

bool GLDevice::ApplyProgram() {
    for (uint32_t gone : shared_->TakeGoneShaders()) {
        for (auto it = programs_.begin(); it != programs_.end();) {
            if (uint32_t(it->first >> 32) == gone || uint32_t(it->first) == gone) {
                glDeleteProgram(it->second);
                it = programs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!vertexShader_) {
        return false;
    }
    const uint64_t key = (uint64_t(vertexShader_->GetId()) << 32) | (pixelShader_ ? pixelShader_->GetId() : 0);
    auto found = programs_.find(key);
    GLuint program = found != programs_.end() ? found->second : 0;
    if (found == programs_.end()) {
        const GLuint vs = vertexShader_->code.Realize();
        const GLuint ps = pixelShader_ ? pixelShader_->code.Realize() : 0;
        if (vs && (ps || !pixelShader_)) {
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
        programs_[key] = program;  // a failed pair is not retried every draw
    }
    if (!program) {
        return false;
    }
    glUseProgram(program);
    const float w = float(std::max(1u, viewport_.width)), h = float(std::max(1u, viewport_.height));
    // Half a pixel right and down; then 1/256 pixel (the rasteriser's sub-pixel step) back up, because with the
    // upper-left origin GL's fill rule keeps a pixel centre lying on the bottom edge where the device keeps the
    // one on the top edge.
    glProgramUniform2f(program, kGLPixelOffsetLocation, 1.0f / w, -1.0f / h + (2.0f / 256.0f) / h);
    return true;
}

void GLDevice::ApplyRegisters() {
    for (int stage = 0; stage < 2; ++stage) {
        RegisterRange& r = registerDirty_[stage];
        if (r.begin != r.end) {
            glNamedBufferSubData(registerBuffers_[stage], GLintptr(r.begin) * 16, GLsizeiptr(r.end - r.begin) * 16,
                                 &registers_[stage][r.begin * 4]);
            r = RegisterRange{};
        }
    }
}

bool GLDevice::ApplyVertexInput(uint32_t streamZeroName, uint32_t streamZeroOffset, uint32_t streamZeroStride) {
    if (!declaration_) {
        return false;
    }
    uint32_t wanted = 0;
    for (const VertexElement& e : declaration_->elements) {
        const int32_t location = GetAttributeLocation(e.usage, e.usageIndex);
        GLint size;
        GLenum type;
        GLboolean normalized;
        if (location < 0 || !AttributeFormat(e.type, &size, &type, &normalized)) {
            continue;
        }
        glVertexArrayAttribFormat(vao_, GLuint(location), size, type, normalized, e.offset);
        glVertexArrayAttribBinding(vao_, GLuint(location), e.stream);
        wanted |= 1u << location;
    }
    for (uint32_t i = 0; i < kAttributeCount; ++i) {
        const uint32_t bit = 1u << i;
        if ((wanted & bit) && !(enabledAttributes_ & bit)) {
            glEnableVertexArrayAttrib(vao_, i);
        } else if (!(wanted & bit) && (enabledAttributes_ & bit)) {
            glDisableVertexArrayAttrib(vao_, i);
        }
    }
    enabledAttributes_ = wanted;
    for (uint32_t s = 0; s < 2; ++s) {
        GLuint name = 0;
        GLintptr offset = streams_[s].offset;
        GLsizei stride = GLsizei(streams_[s].stride);
        if (s == 0 && streamZeroName) {
            name = streamZeroName;
            offset = streamZeroOffset;
            stride = GLsizei(streamZeroStride);
        } else if (streams_[s].buffer) {
            name = streams_[s].buffer->data.Realize();
        }
        glVertexArrayVertexBuffer(vao_, s, name, offset, stride);
        glVertexArrayBindingDivisor(vao_, s, (streams_[s].frequency & kStreamInstanceData) ? 1 : 0);
    }
    return true;
}

uint32_t GLDevice::InstanceCount() const {
    const uint32_t f = streams_[0].frequency;
    return (f & kStreamIndexedData) ? std::max(1u, f & 0x3FFFFFFFu) : 1;
}

bool GLDevice::PrepareDraw() {
    if (!shared_->Acquire() || !ApplyTargets()) {
        return false;
    }
    glBindVertexArray(vao_);
    ApplyRenderStates();
    if (!ApplyProgram()) {
        return false;
    }
    ApplyRegisters();
    ApplySamplers();
    return true;
}

// --- Drawing ---

Result GLDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                      uint32_t primitiveCount) {
    if (!indices_ || primitiveCount == 0 || !PrepareDraw() || !ApplyVertexInput(0, 0, 0)) {
        return kErrInvalidCall;
    }
    const bool wide = indices_->data.desc.format == FMT_INDEX32;
    glVertexArrayElementBuffer(vao_, indices_->data.Realize());
    const uintptr_t offset = uintptr_t(startIndex) * (wide ? 4 : 2);
    glDrawElementsInstancedBaseVertex(PrimitiveMode(type), GLsizei(VertexCountOf(type, primitiveCount)),
                                      wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                      GLsizei(InstanceCount()), baseVertex);
    return kOk;
}

Result GLDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    if (primitiveCount == 0 || !PrepareDraw() || !ApplyVertexInput(0, 0, 0)) {
        return kErrInvalidCall;
    }
    glDrawArrays(PrimitiveMode(type), GLint(startVertex), GLsizei(VertexCountOf(type, primitiveCount)));
    return kOk;
}

Result GLDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    const uint32_t bytes = VertexCountOf(type, primitiveCount) * stride;
    if (!vertices || primitiveCount == 0 || stride == 0 || bytes > kStreamBufferBytes || !PrepareDraw()) {
        return kErrInvalidCall;
    }
    uint32_t at = (streamCursor_ + stride - 1) / stride * stride;
    if (at + bytes > kStreamBufferBytes) {
        glInvalidateBufferData(streamBuffer_);  // orphan: draws in flight keep the old storage
        at = 0;
    }
    void* p = glMapNamedBufferRange(streamBuffer_, at, bytes,
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!p) {
        return kErrInvalidCall;
    }
    std::memcpy(p, vertices, bytes);
    glUnmapNamedBuffer(streamBuffer_);
    streamCursor_ = at + bytes;
    // The vertices start at `at`, a whole number of strides in: draw from that vertex.
    if (!ApplyVertexInput(streamBuffer_, 0, stride)) {
        return kErrInvalidCall;
    }
    glDrawArrays(PrimitiveMode(type), GLint(at / stride), GLsizei(VertexCountOf(type, primitiveCount)));
    SafeRelease(streams_[0].buffer);  // the device forgets stream 0 after a draw from memory
    streams_[0].offset = streams_[0].stride = 0;
    return kOk;
}

Result GLDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (!shared_->Acquire() || !ApplyTargets()) {
        return kErrInvalidCall;
    }
    ApplyRenderStates();
    // Clear fills the viewport (within the scissor rectangle when that test is on), whatever the masks say.
    int32_t left = int32_t(viewport_.x), top = int32_t(viewport_.y);
    int32_t right = left + int32_t(viewport_.width), bottom = top + int32_t(viewport_.height);
    if (renderStates_[RS_SCISSORTESTENABLE]) {
        left = std::max(left, scissor_.left);
        top = std::max(top, scissor_.top);
        right = std::min(right, scissor_.right);
        bottom = std::min(bottom, scissor_.bottom);
    }
    if (right <= left || bottom <= top) {
        return kOk;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, right - left, bottom - top);
    GLbitfield mask = 0;
    if ((flags & CLEAR_TARGET) && renderTargets_[0]) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & CLEAR_ZBUFFER) && depthStencil_) {
        glDepthMask(GL_TRUE);
        glClearDepthf(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & CLEAR_STENCIL) && depthStencil_ && depthStencil_->image->info.stencil) {
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) {
        glClear(mask);
    }
    statesDirty_ = true;
    return kOk;
}

}  // namespace GLDeviceLocal
}  // namespace gfx
