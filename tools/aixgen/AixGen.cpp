// The demo scenes: the start-up's loading menu, the level loading screen, the UI window frames, the briefing,
// a PDA entry and the saving indicator.
#include "aixgen/AixGen.h"

#include <cstdio>
#include <utility>

#include "animatix/AnimatixObject.h"

namespace aixgen {
namespace AixGenLocal {

// A child sized as a fraction of its parent, placed at a relative centre (y upwards).
CAnimatixObject* Part(CAnimatixObject* parent, const char* id, const char* sprite, Vec2 size, Vec2 centre) {
    CAnimatixObject* part = parent->CreateChild(String(id));
    part->sprite = String(sprite);
    part->baseSize = size;
    // Each part runs over its parent's whole timeline, looping with a looping parent and kept at its last
    // frame under one that plays once.
    part->timelineLength = -1.0f;
    part->timelineLengthBase = -1.0f;
    part->loop = parent->loop;
    part->keepFinalVisible = parent->loop ? 0 : 1;
    if (centre.x != 0.5f || centre.y != 0.5f) {
        part->EnsureCurve(AIX_CHANNEL_POSITION)->AddNode(centre);  // the centre needs no curve
    }
    return part;
}

// Fades the object in over the first fifth of its timeline and keeps the last frame.
void FadeIn(CAnimatixObject* object) {
    CCurve2D* alpha = object->EnsureCurve(AIX_CHANNEL_ALPHA);
    alpha->AddNode(Vec2{0.0f, 0.0f});
    alpha->AddNode(Vec2{0.2f, 1.0f});
    alpha->AddNode(Vec2{1.0f, 1.0f});
}

// Pulses the alpha between 0.4 and 1 once per loop.
void Pulse(CAnimatixObject* object) {
    CCurve2D* alpha = object->EnsureCurve(AIX_CHANNEL_ALPHA);
    alpha->AddNode(Vec2{0.0f, 0.4f});
    alpha->AddNode(Vec2{0.5f, 1.0f});
    alpha->AddNode(Vec2{1.0f, 0.4f});
}

AnimatixObjectPtr NewRoot(const char* id, float length, bool loop) {
    AnimatixObjectPtr root(new CAnimatixObject());
    root->id = String(id);
    root->timelineLength = length;
    root->timelineLengthBase = length;
    root->loop = loop;
    return root;
}

// Siblings are drawn in the reverse of the order they were added: each scene adds its topmost part first and
// its backdrop last.

// The start-up's loading menu: a backdrop, a title and the progress bar the shell stretches ("progress").
AnimatixObjectPtr LoadingMenu() {
    AnimatixObjectPtr root = NewRoot("loading_menu", 4.0f, true);
    Pulse(Part(root.Get(), "spinner", "loading_spinner", Vec2{0.04f, -1.0f}, Vec2{0.9f, 0.1f}));
    CAnimatixObject* frame =
        Part(root.Get(), "progress_frame", "loading_bar_frame", Vec2{0.6f, 0.02f}, Vec2{0.5f, 0.1f});
    CAnimatixObject* bar = Part(frame, "progress", "loading_bar", Vec2{1.0f, 1.0f}, Vec2{0.01f, 0.5f});
    bar->anchorHorizontal = String("right");
    CAnimatixObject* title = Part(root.Get(), "title", "loading_title", Vec2{0.5f, -0.25f}, Vec2{0.5f, 0.4f});
    title->spriteKeepAspect = String("x");
    Part(root.Get(), "bg", "loading_bg", Vec2{1.0f, 1.0f}, Vec2{0.5f, 0.5f});
    return root;
}

// The level loading screen: backdrop and picture, the level's and the whole load's progress and the skip hint.
AnimatixObjectPtr Loading() {
    AnimatixObjectPtr root = NewRoot("loading", 2.0f, true);
    CAnimatixObject* skip =
        Part(root.Get(), "press_any_key_to_skip", "loading_skip", Vec2{0.3f, 0.03f}, Vec2{0.5f, 0.04f});
    skip->visible = false;
    skip->visibleLoaded = false;
    Pulse(skip);
    CAnimatixObject* all = Part(root.Get(), "progress_all", "loading_bar", Vec2{0.6f, 0.008f}, Vec2{0.5f, 0.09f});
    all->anchorHorizontal = String("right");
    CAnimatixObject* level = Part(root.Get(), "progress", "loading_bar", Vec2{0.6f, 0.015f}, Vec2{0.5f, 0.12f});
    level->anchorHorizontal = String("right");
    CAnimatixObject* picture = Part(root.Get(), "bg_picture", "loading_picture", Vec2{0.8f, 0.7f}, Vec2{0.5f, 0.55f});
    FadeIn(picture);
    picture->loop = false;  // fades in once and stays
    picture->keepFinalVisible = 1;
    Part(root.Get(), "bg", "loading_bg", Vec2{1.0f, 1.0f}, Vec2{0.5f, 0.5f});
    return root;
}

// A UI window frame of a grid size: background, window area, border and caption from the menu atlas.
AnimatixObjectPtr MenuWindow(const char* id, Vec2 size, float captionHeight) {
    AnimatixObjectPtr root = NewRoot(id, 0.4f, false);
    root->atlasName = String("hud_menu.qat");
    root->keepFinalVisible = 1;
    // The caption bar stands on the border: a window with a caption part keeps no caption room of its own, so a
    // bar inside the window would lie under its first row.
    CAnimatixObject* caption = Part(root.Get(), "window_caption", "window_caption", Vec2{size.x, captionHeight},
                                    Vec2{0.5f, 0.5f + size.y * 0.5f + 0.005f + captionHeight * 0.5f});
    FadeIn(caption);
    CAnimatixObject* border =
        Part(root.Get(), "window_border", "window_border", Vec2{size.x + 0.01f, size.y + 0.01f}, Vec2{0.5f, 0.5f});
    FadeIn(border);
    CAnimatixObject* window = Part(root.Get(), "window", "window", size, Vec2{0.5f, 0.5f});
    FadeIn(window);
    Part(window, "bg", "bg", Vec2{1.0f, 1.0f}, Vec2{0.5f, 0.5f});
    return root;
}

// The achievements page's frame: the big window with the two arrow buttons the page's keys press.
AnimatixObjectPtr AchievementsWindow() {
    AnimatixObjectPtr root = MenuWindow("menu_window_3x2_big_achievements", Vec2{0.6f, 0.5f}, 0.05f);
    for (const auto& [id, x] : {std::pair<const char*, float>{"button_left", 0.17f}, {"button_right", 0.83f}}) {
        FadeIn(Part(root.Get(), id, "window_border", Vec2{0.03f, -1.0f}, Vec2{x, 0.5f}));
    }
    return root;
}

// A PDA entry: a screen that fades in over the page's square, with a pulsing light in its corner.
AnimatixObjectPtr PdaEntry() {
    AnimatixObjectPtr root = NewRoot("pda_entry_demo", 1.0f, false);
    root->atlasName = String("hud_menu.qat");
    root->keepFinalVisible = 1;
    CAnimatixObject* light = Part(root.Get(), "light", "window_caption", Vec2{0.1f, 0.05f}, Vec2{0.85f, 0.9f});
    light->loop = true;
    light->keepFinalVisible = 0;
    Pulse(light);
    FadeIn(Part(root.Get(), "screen", "window", Vec2{0.9f, 0.9f}, Vec2{0.5f, 0.5f}));
    Part(root.Get(), "bg", "bg", Vec2{1.0f, 1.0f}, Vec2{0.5f, 0.5f});
    return root;
}

// The HUD's briefing: a portrait (its texture chosen per briefing), a caption for hints and one for messages (the
// HUD shows one), the box the text is typed into, and the page arrows the HUD shows while more text waits.
AnimatixObjectPtr Briefing() {
    AnimatixObjectPtr root = NewRoot("briefing", 0.5f, false);
    root->keepFinalVisible = 1;
    FadeIn(Part(root.Get(), "portrait_anim", "frame_anim_", Vec2{0.1f, -1.0f}, Vec2{0.2f, 0.2f}));
    for (const char* caption : {"caption_hint", "caption_message"}) {
        CAnimatixObject* part = Part(root.Get(), caption, "briefing_caption", Vec2{0.3f, 0.03f}, Vec2{0.42f, 0.3f});
        part->visible = false;
        part->visibleLoaded = false;
    }
    Part(root.Get(), "text", "", Vec2{0.5f, 0.14f}, Vec2{0.52f, 0.2f});
    CAnimatixObject* arrows = Part(root.Get(), "arrows", "briefing_arrows", Vec2{0.02f, -1.0f}, Vec2{0.78f, 0.14f});
    arrows->visible = false;
    arrows->visibleLoaded = false;
    arrows->loop = true;
    arrows->keepFinalVisible = 0;
    Pulse(arrows);
    return root;
}

// The saving indicator: the word in the screen's lower right corner, pulsing while the save is written.
AnimatixObjectPtr Saving() {
    AnimatixObjectPtr root = NewRoot("saving", 1.0f, true);
    Pulse(Part(root.Get(), "saving", "hud_saving", Vec2{0.12f, 0.03f}, Vec2{0.9f, 0.06f}));
    return root;
}

// The menu atlas: one 256x256 texture with the frame parts.
const char* const kMenuAtlas =
    "# The menu window parts\n"
    "hud_menu 0 Texture 256 256\n"
    "window 1 Sprite 0 0 128 128 hud_menu\n"
    "window_border 2 Sprite 128 0 128 128 hud_menu\n"
    "window_caption 3 Sprite 0 128 256 32 hud_menu\n"
    "bg 4 Sprite 0 160 128 96 hud_menu\n";

bool Add(std::vector<DemoFile>& files, const char* name, const AnimatixObjectPtr& root) {
    String text;
    String error;
    const bool written = root && WriteAnimatixText(*root, text, error);
    if (written) {
        files.push_back(DemoFile{name, text.c_str()});
    } else {
        std::fprintf(stderr, "aixgen: %s: %s\n", name, error.c_str());
    }
    if (root) {
        root->ClearContent();
    }
    return written;
}

}  // namespace AixGenLocal

std::vector<DemoFile> MakeDemoAnimatixFiles() {
    using namespace AixGenLocal;
    std::vector<DemoFile> files;
    const bool ok = Add(files, "animatix/hud/loading_menu.aix", LoadingMenu()) &&
                    Add(files, "animatix/hud/loading.aix", Loading()) &&
                    Add(files, "animatix/hud/menu_window_3x2_big.aix",
                        MenuWindow("menu_window_3x2_big", Vec2{0.6f, 0.5f}, 0.05f)) &&
                    // Tall enough for the main page's six rows with room left for its spacer before Exit.
                    Add(files, "animatix/hud/menu_window_1x1_big.aix",
                        MenuWindow("menu_window_1x1_big", Vec2{0.3f, 0.4f}, 0.05f)) &&
                    Add(files, "animatix/hud/menu_window_3x1_medium.aix",
                        MenuWindow("menu_window_3x1_medium", Vec2{0.5f, 0.2f}, 0.04f)) &&
                    Add(files, "animatix/hud/briefing.aix", Briefing()) &&
                    Add(files, "animatix/hud/menu_window_3x2_big_achievements.aix", AchievementsWindow()) &&
                    Add(files, "animatix/hud/pda_entry_demo.aix", PdaEntry()) &&
                    Add(files, "animatix/hud/saving.aix", Saving());
    if (!ok) {
        return {};
    }
    files.push_back(DemoFile{"textures/hud_menu.qat", kMenuAtlas});
    return files;
}

}  // namespace aixgen
