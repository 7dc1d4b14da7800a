// The matrices and file names of the renderer's captures.
#pragma once

#include "core/String.h"

// A right-handed look-at view from eye along direction (row vectors, translation in the fourth row).
void MakeLookAtMatrix(float out[16], const float eye[3], const float direction[3], const float up[3]);
// The view x projection of the six point-light shadow faces around (x, y, z), for faces of faceWidth x
// faceHeight texels with a 2-texel border on each side.
void BuildCubeFaceViewMatrices(float out[6][16], float x, float y, float z, float farZ, float faceWidth,
                               float faceHeight);
// "<folder>/screen_NN X Y Z.png" with the position in hundredths, rounded as (v * 100 + 0.5) truncated.
String MakeScreenshotFileName(const String& folder, int number, const float position[3]);
