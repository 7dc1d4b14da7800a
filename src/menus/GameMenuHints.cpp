// The hints page: the hint keys from the area, wrapped into labels, newest first.
#include "menus/GameMenuHints.h"

#include "menus/GameMenuManager.h"
#include "menus/MenuTextWrap.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "script/vm/SCApi.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlLabel.h"

namespace GameMenuHintsLocal {

// The wrapping width as a part of the display height.
constexpr float kWrapWidth = 0.78f;

// The count lives in the object itself, so a new Ptr made from a raw pointer shares ownership with
// those already holding it.
Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

Ptr<CUIControlLabel> PlainLabel(const String& text) {
    return Ptr<CUIControlLabel>(new CUIControlLabel(Vec2{99999.0f, 99999.0f}, 0xFFFFFFFFu, text, String()));
}

}  // namespace GameMenuHintsLocal

CGameMenuHints::THintKeys CGameMenuHints::CollectHints() {
    THintKeys keys;
    const ScriptObject area = CGameMenuManager::GetWorldArea();
    // A missing step hands its null on to the next, so the single test below covers a missing
    // area, template or "Hints".
    const ScriptObject templ = area.IsNull() ? area : area.GetValueByName("qm_Template");
    const ScriptObject hints = templ.IsNull() ? templ : templ.GetValueByName("Hints");
    if (hints.IsNull()) {
        return keys;
    }
    ScriptIteration it;
    ScriptObject::BeginIteration(hints, it);
    while (ScriptObject::Next(it)) {
        // A value of another type still takes a place, so the list keeps the container's count and
        // order.
        const char* text = it.value.m_Type == SCTYPE_STRING ? sc_objtostring(it.value) : nullptr;
        keys.Add(String(text ? text : ""));
    }
    // Must follow every BeginIteration, so the loop above must not be left by a return.
    ScriptObject::EndIteration(it);
    return keys;
}

CGameMenuHints::CGameMenuHints(int32_t) : CGameMenu(true, String("Hints")) {
    using namespace GameMenuHintsLocal;
    // Counted links to the page made and dropped during construction would otherwise bring the
    // count to zero and delete it half built. The plain decrement at the end takes this back
    // without deleting.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    const THintKeys hints = CollectHints();

    Ptr<CUIContainerOrder> list(new CUIContainerOrder(UIAlign(-1)));
    list->SetSpacing(CUIWindowSkin::GetPadding(skin));
    list->DisableHorizontalScroll();
    if (hints.Count() == 0) {
        list->AddUnnamedItem(
            UIAlign(-1), true,
            AsItem(CUIControlLabel::CUIControlLabelFixed(GetSkinValue(g_strSkinPrimaryRO), 1, String("[ NO HINTS ]"))
                       .Get()));
    } else {
        const String font = skin ? skin->fontName : String();
        // Tied to the height, not the width: 1080 pixels give lines of up to 842.4.
        const float width = kWrapWidth * float(GetDraw2D().GetScreenHeight());
        bool shown = false;
        // The unsigned index runs one ahead and i - 1 is read, so it can stop at zero: three keys
        // are read as 2, 1, 0.
        for (uint32_t i = hints.Count(); i > 0; --i) {
            const String text = Localize(hints[i - 1]);
            // Skipped before the separator is added, so an untranslated blank leaves no double
            // gap.
            if (text.IsEmpty()) {
                continue;
            }
            // The gap goes in front of a hint, and only after one was shown, so none stands above
            // the first or below the last.
            if (shown) {
                Ptr<CUIControlLabel> separator = PlainLabel(String());
                separator->SetCollapseWhenEmpty(true);
                list->AddUnnamedItem(UIAlign(-1), true, AsItem(separator.Get()));
            }
            shown = true;
            TUITextLines lines;
            WrapMenuText(text, font, width, lines);
            for (const String& line : lines) {
                list->AddUnnamedItem(UIAlign(-1), true, AsItem(PlainLabel(line).Get()));
            }
        }
    }
    AddControlEntry(UIAlign(-1), true, AsItem(list.Get()), String());
    AddLinkEntry(4, 8, String("Back"), g_strMenuBack);
    FinishAndShow();
    --refCount;
}
