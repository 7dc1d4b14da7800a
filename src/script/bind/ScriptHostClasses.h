// The script classes of the host's namespaces, file objects and resource kinds.
#pragma once

#include "render/GeometryRes.h"
#include "render/SkinnedMeshRes.h"
#include "render/TextureRes.h"
#include "resources/ResourceKinds.h"
#include "script/bind/ScriptBindTypes.h"
#include "script/bind/ScriptFileConstructors.h"
#include "script/bind/ScriptValueClasses.h"
#include "script/host/ScriptEngineStatics.h"
#include "script/host/ScriptFileAccess.h"

// Scripts can construct the first three classes themselves: the constructor allocates the object,
// and BindNativeInstance makes the script instance its owner through a release hook that destroys
// and frees it.
IQ_SCRIPT_ENGINE_CLASS(QBigBuffer);
IQ_SCRIPT_ENGINE_CLASS(QFileWriter);
IQ_SCRIPT_ENGINE_CLASS(QFileList);
IQ_SCRIPT_ENGINE_CLASS(QFileSystem);
IQ_SCRIPT_ENGINE_CLASS(QRandom);
IQ_SCRIPT_ENGINE_CLASS(QMathCPP);
IQ_SCRIPT_ENGINE_CLASS(QTimer);
IQ_SCRIPT_ENGINE_CLASS(CGeometryRes);
IQ_SCRIPT_ENGINE_CLASS(CAnimSkinnedMeshRes);
IQ_SCRIPT_ENGINE_CLASS(CHavokRes);
IQ_SCRIPT_ENGINE_CLASS(CPhysicsShapeRes);
// CPhysicsShapeRes is the only class here that goes through both macros, so this line is not a
// repeat of the one above.
IQ_SCRIPT_PLAIN_CLASS(CPhysicsShapeRes);
IQ_SCRIPT_ENGINE_CLASS(CTextureRes);
