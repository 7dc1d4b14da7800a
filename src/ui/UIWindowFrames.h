// IUIWindowFrames: the animated frame scenes that framed windows play, as the UI toolkit sees them.
#pragma once

// Frame scenes are Animatix scenes, and Animatix hosts UI windows, so it sits above the toolkit: windows play
// their frames through this interface, which Animatix installs at static initialisation
// (animatix/AnimatixWindowFrames.cpp). A frame's parts are opaque here. While nothing is installed no frame
// starts, so windows draw their plain frame.

#include <cstdint>

#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vec.h"

class CAnimatixObject;
class CUIWindow;

class IUIWindowFrames {
public:
    virtual ~IUIWindowFrames() = default;
    // Starts the named frame scene on engine time; its handle, or -1.
    virtual int32_t Start(float blendTime, float depth, const String& name) = 0;
    virtual void Stop(int32_t handle, float blendTime) = 0;
    // The root of a playing frame; null when the handle plays none.
    virtual CAnimatixObject* Root(int32_t handle) = 0;
    virtual void SetDepth(int32_t handle, float depth) = 0;
    // The frame scene's own alpha.
    virtual float Alpha(int32_t handle) = 0;
    // The part of that name anywhere below root (visible or not), or null.
    virtual CAnimatixObject* FindPart(CAnimatixObject* root, const String& name) = 0;
    virtual bool IsVisible(CAnimatixObject* part) = 0;
    // The part's centre and size in Animatix coordinates, and its alpha.
    virtual Vec2 Centre(CAnimatixObject* part) = 0;
    virtual Vec2 Size(CAnimatixObject* part) = 0;
    virtual float PartAlpha(CAnimatixObject* part) = 0;
    // The window a part frames (it hands the window its input).
    virtual void SetWindow(CAnimatixObject* part, const Ptr<CUIWindow>& window) = 0;
    // Plays the part backwards from its end (a closing frame).
    virtual void StartReversed(CAnimatixObject* part) = 0;
    // Mouse keys and hover for the frame's own items; true when they took it.
    virtual bool OnMouseKey(int32_t handle, int32_t key, bool down) = 0;
    virtual bool UpdateHover(int32_t handle, float x, float y) = 0;
};

// The installed frames, or a neutral stand-in.
IUIWindowFrames& GetUIWindowFrames();
// Installs the frames (null puts the stand-in back).
void SetUIWindowFrames(IUIWindowFrames* frames);
