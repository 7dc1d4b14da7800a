// CGameMenuOptionsControlsPad and CPadLayout: the pad layout page, its picture and the labels around it.
#include "menus/GameMenuOptionsControlsPad.h"

#include <cmath>
#include <utility>

#include "console/CVarTable.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuShellServices.h"
#include "menus/MenuText.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "ui/UIColor.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"

namespace GameMenuOptionsControlsPadLocal {

// Shows a picture of the pad with the name of an action beside each control, above the two rows
// that choose the stick and button layouts. On each draw CPadLayout paints the picture through its
// label base, has BuildLabels work out texts, colours and anchors for the current rectangle, and
// passes each result to DrawPadLabel. Nothing is cached between draws, so a new size, opacity or
// layout value shows at the next one. The page itself only builds the rows and keeps their
// disabled state in step with the pad.
String LocalizeKey(const char* key) { return Localize(String(key)); }
String Indented(const char* key) { return String::Format("    %s", LocalizeKey(key).c_str()); }

uint32_t MenuSkinPrimary() {
    const Ptr<CUIWindowSkin> skin = GetGameMenuManager().GetWindowSkin();
    // Opaque white stands in while there is no skin.
    return skin ? skin->GetValue(g_strSkinPrimary) : 0xFFFFFFFFu;
}

String MenuSkinPadFont() {
    const Ptr<CUIWindowSkin> skin = GetGameMenuManager().GetWindowSkin();
    return skin ? skin->fontName6 : String();
}

// Draws one label in upper case, vertically centred on its anchor; an empty text draws nothing.
void DrawPadLabel(uint32_t colour, bool leftAligned, const String& text, Vec2 anchor) {
    if (text.IsEmpty()) {
        return;
    }
    IDraw2D& draw = GetDraw2D();
    const String font = MenuSkinPadFont();
    const String upper = CStringBuffer::MakeUpper(text.c_str());
    // Measures the upper-cased text, since that is what gets drawn and its width can differ. A
    // label that ends at x = 300 and is 80 wide starts at 220.
    const float x = leftAligned ? anchor.x : anchor.x - draw.GetTextWidth(font, upper.c_str());
    // With y pointing up, adding half a line height raises the start of the text so that its
    // middle meets the anchor. Anchor 200 and line height 15 give 207.5, floored to the whole
    // pixel 207.
    const Vec2 at{std::floor(x), std::floor(anchor.y + 0.5f * draw.GetFontLineHeight(font))};
    draw.DrawText(at, colour, upper.c_str(), font, 1.0f, kDraw2DDefaultList);
}

}  // namespace GameMenuOptionsControlsPadLocal

// --- CPadLayout

CPadLayout::CPadLayout()
    : CUIControlLabel({99999.9f, 0.3f * float(GetDraw2D().GetScreenHeight())}, Color(0xFFFFFFFFu), String(),
                      String("pad_layout")) {
    imageColour = GameMenuOptionsControlsPadLocal::MenuSkinPrimary();
}

// Fills all 18 entries of out, which the caller must provide. It draws nothing and depends only on
// its arguments, the screen height, the localised texts and the two layout variables.
void CPadLayout::BuildLabels(float x, float y, float width, float height, uint32_t colour, CLabel out[18]) {
    using namespace GameMenuOptionsControlsPadLocal;
    const float cx = std::floor(x + 0.5f * width);
    // Turns UI coordinates, where y grows downwards, into screen pixels with y up. On a screen
    // 1080 high, a rectangle at y = 200 with height 400 has its centre at 1080 - 400 = 680.
    const float cy = float(GetDraw2D().GetScreenHeight()) - std::floor(y + 0.5f * height);
    const uint32_t dim = Color::MultiplyAlpha(Color(colour), 0.5f);

    String a1 = LocalizeKey("UI_option_controls_key_attack1");
    String a2 = LocalizeKey("UI_option_controls_key_attack2");
    String next = LocalizeKey("UI_option_controls_key_mode_next");
    String prev = LocalizeKey("UI_option_controls_key_mode_prev");
    String move = LocalizeKey("UI_option_controls_key_pad_move");
    String look = LocalizeKey("UI_option_controls_key_pad_look");
    const String pushTo = LocalizeKey("UI_option_controls_key_pad_push_to");
    String sprint = FormatMenuText(pushTo, {LocalizeKey("UI_option_controls_key_sprint")});
    String unused = FormatMenuText(pushTo, {LocalizeKey("UI_option_controls_key_pad_unused")});
    // Only the value "1" swaps the texts; any other value shows the standard layout. The anchors
    // stay put, so attack1 and attack2 change sides.
    if (s_pad_layout_buttons.GetValue() == String("1")) {
        std::swap(a1, a2);
        std::swap(next, prev);
    }
    if (s_pad_layout_sticks.GetValue() == String("1")) {
        std::swap(move, look);
        // The stick clicks swap texts; their places keep their colours, so the unused click stays dim.
        std::swap(sprint, unused);
    }

    struct CRow {
        bool right;
        float k;
        const String* text;
        const char* key;
        const uint32_t* colour;
    };
    // A row has either a prepared text, for labels the layouts can swap, or a localisation key;
    // one of the two must be set. The factor k is the distance from the centre as a share of the
    // height, positive upwards: 0.42 of 400 is 168 pixels above it. The number of rows must stay
    // equal to kLabelCount.
    const CRow table[kLabelCount] = {
        {true, 0.42f, &a1, nullptr, &colour},
        {true, 0.29f, &next, nullptr, &colour},
        {true, 0.2f, nullptr, "UI_option_controls_key_pad_menu", &colour},
        {true, 0.113f, nullptr, "UI_option_controls_key_arrow_toggle", &colour},
        {true, 0.035f, nullptr, "UI_option_controls_key_weapon1", &colour},
        {true, -0.04f, nullptr, "UI_option_controls_key_jump", &colour},
        {true, -0.13f, nullptr, "UI_option_controls_key_weapon2", &colour},
        {true, -0.21f, &look, nullptr, &colour},
        {true, -0.46f, &unused, nullptr, &dim},
        {false, 0.42f, &a2, nullptr, &colour},
        {false, 0.29f, &prev, nullptr, &colour},
        {false, 0.2f, nullptr, "UI_option_controls_key_objectives", &colour},
        {false, 0.09f, &move, nullptr, &colour},
        {false, 0.0f, &sprint, nullptr, &colour},
        {false, -0.11f, nullptr, "UI_option_controls_key_mode_prev", &colour},
        {false, -0.185f, nullptr, "UI_option_controls_key_weapon2", &colour},
        {false, -0.26f, nullptr, "UI_option_controls_key_mode_next", &colour},
        {false, -0.46f, nullptr, "UI_option_controls_key_weapon1", &colour},
    };
    for (int i = 0; i < kLabelCount; ++i) {
        const CRow& row = table[i];
        // With cx = 500 and width 800 the right-hand labels start at 764 and the left-hand ones
        // end at 240.
        out[i].x = row.right ? cx + 0.33f * width : cx - 0.325f * width;
        out[i].y = cy + row.k * height;
        out[i].leftAligned = row.right;
        out[i].text = row.text ? *row.text : LocalizeKey(row.key);
        out[i].colour = *row.colour;
    }
}

void CPadLayout::Draw(float x, float y, float width, float height, const Rect16* clip) {
    using namespace GameMenuOptionsControlsPadLocal;
    CUIControlLabel::Draw(x, y, width, height, clip);
    // The window's opacity goes in before the labels are built, so the dim label halves an alpha
    // that is already faded and fades along with the others.
    const uint32_t colour = ApplyWindowOpacity(Color(MenuSkinPrimary()));
    CLabel labels[kLabelCount];
    BuildLabels(x, y, width, height, colour, labels);
    for (const CLabel& label : labels) {
        DrawPadLabel(label.colour, label.leftAligned, label.text, {label.x, label.y});
    }
}

// --- The page

CGameMenuOptionsControlsPad::CGameMenuOptionsControlsPad(int32_t)
    : CGameMenuOptionsBase(Localize(String("UI_menu_label_options_controls_pad"))) {
    using namespace GameMenuOptionsControlsPadLocal;
    // Keeps the page alive while the row and layout calls below may take and drop references to
    // it.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    padLayout = Ptr<CUIControlLabel>(new CPadLayout());
    AddControlRow(String(), Ptr<CUIControl>(padLayout.Get()), UIAlign(0x2002), true);
    const Ptr<CUIControlLabel> filler(
        new CUIControlLabel({99999.0f, 99999.0f}, Color(0xFFFFFFFFu), String(), String()));
    // The filler has no text, so it may shrink to nothing.
    filler->SetCollapseWhenEmpty(true);
    filler->Invalidate(false);
    AddControlRow(String(), Ptr<CUIControl>(filler.Get()), UIAlign(0x2000), true);
    AddOptionRow(&s_pad_layout_sticks, 0, 0, Indented("UI_option_controls_pad_layout_sticks"));
    AddOptionRow(&s_pad_layout_buttons, 0, 0, Indented("UI_option_controls_pad_layout_buttons"));
    BuildAndShow();
    --refCount;
}

CGameMenuOptionsControlsPad::~CGameMenuOptionsControlsPad() { padLayout = Ptr<CUIControlLabel>(); }

void CGameMenuOptionsControlsPad::Draw(float x, float y, float width, float height, const Rect16* clip) {
    CGameMenuOptionsBase::Draw(x, y, width, height, clip);
    const bool padConnected = MenuShellIsPadConnected();
    // Set after the base has drawn, so a pad plugged in or pulled out shows on the rows from the
    // following frame.
    SetOptionDisabled(&s_pad_layout_buttons, !padConnected);
    SetOptionDisabled(&s_pad_layout_sticks, !padConnected);
}
