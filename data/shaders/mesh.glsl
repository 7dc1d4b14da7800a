// mesh.glsl: the vertex stage that the mesh families (opaque's mesh forms, shadow, translucent) share: a chunk's
// vertex carried into the world by its object (c16..c18, three columns) or, with INSTANCING, by the instance's
// three columns in texture coordinates 2..4; the wind sway (USE_WIND), the scrolled base coordinates
// (USE_BASE_UV_SCROLL) and the breathing along the normal (USE_GEOMETRY_DISTORTION) from the item's constants.
// c15.w is the game time. SKINNED chunks are carried by their bones instead: each bone's three rows from c28 on
// (the skinned mesh's palette, world space already), blended by the vertex's four weights.

#ifdef VERTEX_SHADER
layout(location = 15) uniform vec4 CameraAndTime;
#ifdef INSTANCING
layout(location = IN_TEXCOORD2) in vec4 inInstance0;
layout(location = IN_TEXCOORD3) in vec4 inInstance1;
layout(location = 8) in vec4 inInstance2;  // texture coordinate 4
#else
layout(location = 16) uniform vec4 ObjectColumn0;
layout(location = 17) uniform vec4 ObjectColumn1;
layout(location = 18) uniform vec4 ObjectColumn2;
#endif
#ifdef USE_WIND
layout(location = 19) uniform vec4 WindDirection = vec4(0.0, 0.0, 0.0, 0.0);
#endif
#ifdef USE_BASE_UV_SCROLL
layout(location = 20) uniform vec4 BaseUVScroll = vec4(0.0, 0.0, 0.0, 0.0);
#endif
#ifdef USE_GEOMETRY_DISTORTION
layout(location = 21) uniform vec4 GeometryDistortion = vec4(0.0, 0.0, 0.0, 0.0);
#endif
layout(location = IN_POSITION) in vec4 inPosition;
layout(location = IN_NORMAL) in vec4 inNormal;
layout(location = IN_TEXCOORD0) in vec2 inTexCoord;
#ifdef SKINNED
layout(location = IN_BLENDWEIGHT) in vec4 inBlendWeight;
layout(location = IN_BLENDINDICES) in vec4 inBlendIndices;

// The palette is a run of registers, not one constant: it is read from the stage's register array itself.
vec4 BoneRow(float bone, int row) {
    return iq_VertexRegisters[clamp(28 + int(bone + 0.5) * 3 + row, 28, 255)];
}
#endif

struct MeshVertex {
    vec3 position;  // world
    vec3 normal;    // world, unit
    vec2 texCoord;
};

MeshVertex TransformMeshVertex() {
#if defined(SKINNED)
    vec4 c0 = vec4(0.0), c1 = vec4(0.0), c2 = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        c0 += BoneRow(inBlendIndices[k], 0) * inBlendWeight[k];
        c1 += BoneRow(inBlendIndices[k], 1) * inBlendWeight[k];
        c2 += BoneRow(inBlendIndices[k], 2) * inBlendWeight[k];
    }
#elif defined(INSTANCING)
    vec4 c0 = inInstance0, c1 = inInstance1, c2 = inInstance2;
#else
    vec4 c0 = ObjectColumn0, c1 = ObjectColumn1, c2 = ObjectColumn2;
#endif
    vec4 local = vec4(inPosition.xyz, 1.0);
    vec3 normal = inNormal.xyz * 2.0 - 1.0;
    float time = CameraAndTime.w;
#ifdef USE_GEOMETRY_DISTORTION
    local.xyz += normal * GeometryDistortion.x * sin(time * GeometryDistortion.y + local.y * GeometryDistortion.z);
#endif
    MeshVertex v;
    v.position = vec3(dot(local, c0), dot(local, c1), dot(local, c2));
    v.normal = normalize(vec3(dot(normal, c0.xyz), dot(normal, c1.xyz), dot(normal, c2.xyz)));
#ifdef USE_WIND
    // Higher parts sway further: the sway grows with the vertex's height in its object.
    v.position += WindDirection.xyz * sin(time * 2.0 + v.position.x + v.position.z) * max(local.y, 0.0);
#endif
    v.texCoord = inTexCoord;
#ifdef USE_BASE_UV_SCROLL
    v.texCoord += BaseUVScroll.xy * time;
#endif
    return v;
}
#endif
