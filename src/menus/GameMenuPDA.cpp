// The PDA page: the entries read from the area, the navigation row, the entry's scene and sound.
#include "menus/GameMenuPDA.h"

#include "animatix/AnimatixManager.h"
#include "console/Console.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuText.h"
#include "render/Renderer.h"
#include "render/scene/Draw2D.h"
#include "script/host/ScriptCall.h"
#include "sound/SoundEngine.h"
#include "sound/SoundInstance.h"
#include "ui/UIContainerOrder.h"
#include "ui/UIStrings.h"
#include "ui/UIWindowSkin.h"
#include "world/World.h"
#include "world/entities/EntityCamera.h"

namespace GameMenuPDALocal {

// Turns the area's script table of PDA entries into a page where one entry at a time plays. The
// constructor copies the table into entries, lays out the controls and calls ShowEntry; after that
// a navigation click changes current and calls ShowEntry again. ShowEntry first ends the previous
// entry through StopEntry, then starts the scene and sound of the current one. entryAnimatix and
// entrySound carry the running ids between those calls, with -1 and 0 meaning that nothing runs,
// so an id must be stored there for the next stop to find it.
constexpr float kSceneBlend = 0.2f;
constexpr float kSceneDepth = 2001.0f;
// The entry square's side as a part of the safe region's height.
constexpr float kSceneSize = 0.41f;

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

String SlotText(const ScriptObject& object, const char* name) {
    const char* text = object.GetSlotChecked(name);
    return String(text ? text : "");
}

// area."qm_Template"."MissionPDA", in the order the container gives.
void ReadEntries(CGameMenuPDA::TEntries& entries) {
    // A null object is handed down the chain in place of a lookup, so one test on list covers a
    // missing area, template or list. In that case entries stays empty and the page takes its "no
    // PDA" form.
    const ScriptObject area = CGameMenuManager::GetWorldArea();
    const ScriptObject templ = area.IsNull() ? area : area.GetValueByName("qm_Template");
    const ScriptObject list = templ.IsNull() ? templ : templ.GetValueByName("MissionPDA");
    if (list.IsNull()) {
        return;
    }
    // The values are read once the walk is over: a read that raises must not meet the walk's stack slots.
    TDynArray<ScriptObject, TaggedAllocator<MEMTAG_DYNARRAY>> values;
    ScriptIteration it;
    ScriptObject::BeginIteration(list, it);
    while (ScriptObject::Next(it)) {
        values.Add(it.value);
    }
    ScriptObject::EndIteration(it);
    for (const ScriptObject& value : values) {
        CGameMenuPDA::PdaEntry entry;
        entry.animatixId = SlotText(value, "AnimatixId");
        entry.soundId = SlotText(value, "SoundId");
        entry.read = value.GetBoolByName("Read");
        entries.Add(entry);
    }
}

Ptr<CUIControlButton> MakeButton(const char* key, int32_t width, CUIItemObserver* observer) {
    // The button gets the bare observer pointer, which is why the destructor takes the page off
    // its five buttons again.
    Ptr<CUIControlButton> button(new CUIControlButton(Localize(String(key))));
    button->AddObserver(observer);
    button->SetMinWidthChars(width);
    return button;
}

// Without a renderer the full screen height stands in for the safe region's.
float SafeRegionHeight() {
    return g_renderer ? float(g_renderer->GetSafeRegion().height) : float(GetDraw2D().GetScreenHeight());
}

Vec3 CameraPosition() {
    const CEntityCamera* camera = g_world ? g_world->GetDefaultCamera() : nullptr;
    return camera ? camera->GetWorldPosition() : Vec3{0.0f, 0.0f, 0.0f};
}

}  // namespace GameMenuPDALocal

CGameMenuPDA::CGameMenuPDA(int32_t) : CGameMenu(false, String()) {
    using namespace GameMenuPDALocal;
    // The count is raised by hand because no owner holds the page yet: a Ptr to it made and
    // dropped during the set-up would otherwise bring the count back to zero. The matching
    // decrement at the end is a bare one, so it cannot delete the page before the creator takes
    // it.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_3x2_big%s", suffix.c_str()));
    ReadEntries(entries);

    const float padding = CUIWindowSkin::GetPadding(skin);
    Ptr<CUIContainerOrder> outer(new CUIContainerOrder(UIAlign(-1)));
    outer->SetSpacing(padding);
    outer->DisableHorizontalScroll();
    outer->SetVerticalScrollAllowed(false);
    AddControlEntry(UIAlign(-1), true, AsItem(outer.Get()), String());

    Ptr<CUIContainerOrder> navigation(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    navigation->SetSpacing(padding);
    firstButton = MakeButton("UI_label_pda_first", 5, this);
    prevButton = MakeButton("UI_label_pda_prev", 5, this);
    nextButton = MakeButton("UI_label_pda_next", 5, this);
    lastButton = MakeButton("UI_label_pda_last", 5, this);
    pageLabel = Ptr<CUIControlLabel>(new CUIControlLabel(Vec2{99999.0f, 99999.0f}, 0xFFFFFFFFu, String(), String()));
    pageLabel->alignment = 2;
    navigation->AddUnnamedItem(UIAlign(-1), false, AsItem(firstButton.Get()));
    navigation->AddUnnamedItem(UIAlign(-1), false, AsItem(prevButton.Get()));
    navigation->AddUnnamedItem(8, true, AsItem(pageLabel.Get()));
    navigation->AddUnnamedItem(UIAlign(-1), false, AsItem(nextButton.Get()));
    navigation->AddUnnamedItem(UIAlign(-1), false, AsItem(lastButton.Get()));
    outer->AddUnnamedItem(UIAlign(-1), false, AsItem(navigation.Get()));

    Ptr<CUIControlLabel> separator(new CUIControlLabel(String()));
    separator->SetCollapseWhenEmpty(true);
    outer->AddUnnamedItem(UIAlign(-1), false, AsItem(separator.Get()));

    // With no entries entryArea stays null and current is -1, and ShowEntry copes with both.
    // Otherwise current is the last index, so three entries open at index 2, shown as 3 of 3.
    if (entries.Count() == 0) {
        Ptr<CUIControlLabel> none = CUIControlLabel::CUIControlLabelFixed(GetSkinValue(g_strSkinPrimaryRO), 1,
                                                                          Localize(String("UI_label_no_pda")));
        outer->AddUnnamedItem(2, true, AsItem(none.Get()));
        current = -1;
    } else {
        entryArea = Ptr<CUIContainerGrid>(new CUIContainerGrid(-1.0f, UIAlign(-1)));
        entryArea->SetSpacing(padding, padding);
        entryArea->DisableHorizontalScroll();
        entryArea->SetVerticalScrollAllowed(false);
        outer->AddUnnamedItem(UIAlign(-1), true, AsItem(entryArea.Get()));
        current = int32_t(entries.Count()) - 1;
    }

    Ptr<CUIContainerOrder> closeRow(new CUIContainerOrder(false, 0.0f, UIAlign(-1)));
    closeRow->SetSpacing(padding);
    closeButton = MakeButton("UI_label_pda_close", 7, this);
    closeRow->AddUnnamedItem(4, true, AsItem(closeButton.Get()));
    AddControlEntry(UIAlign(-1), false, AsItem(closeRow.Get()), String());
    SetWayOut(AsItem(closeButton.Get()));

    FinishAndShow();
    // ShowEntry uses the navigation buttons and the page label without testing them, so it has to
    // come after they are made.
    ShowEntry();
    --refCount;
}

CGameMenuPDA::~CGameMenuPDA() {
    StopEntry();
    for (CUIControlButton* button :
         {closeButton.Get(), firstButton.Get(), prevButton.Get(), nextButton.Get(), lastButton.Get()}) {
        if (button) {
            button->RemoveObserver(this);
        }
    }
}

void CGameMenuPDA::ClearContent() {
    CGameMenu::ClearContent();
    StopEntry();
}

// Safe to repeat: each id is reset once handled, so the destructor's call after ClearContent finds
// 0 and -1 and does nothing. The sound id is dropped even when the engine is already gone.
void CGameMenuPDA::StopEntry() {
    using namespace GameMenuPDALocal;
    if (entrySound != 0) {
        if (g_soundEngine) {
            g_soundEngine->StopSoundById(entrySound);
        }
        entrySound = 0;
    }
    if (entryAnimatix != -1) {
        GetAnimatixManager().Stop(entryAnimatix, kSceneBlend);
        entryAnimatix = -1;
    }
}

void CGameMenuPDA::ShowEntry() {
    using namespace GameMenuPDALocal;
    StopEntry();
    const int32_t count = int32_t(entries.Count());
    // The empty state returns here, before current is used as an index.
    if (count == 0) {
        for (CUIControlButton* button : {firstButton.Get(), prevButton.Get(), nextButton.Get(), lastButton.Get()}) {
            button->SetReadOnly(true);
        }
        pageLabel->SetValueFromString(FormatMenuText(Localize(String("UI_label_pda_info")), {0, 0}));
        return;
    }
    // The ends lock the buttons that lead past them. With three entries, index 0 locks first and
    // prev, index 1 locks none and index 2 locks next and last; a single entry locks all four.
    firstButton->SetReadOnly(current == 0);
    prevButton->SetReadOnly(current == 0);
    nextButton->SetReadOnly(current == count - 1);
    lastButton->SetReadOnly(current == count - 1);
    // current counts from 0 and the label from 1.
    pageLabel->SetValueFromString(FormatMenuText(Localize(String("UI_label_pda_info")), {current + 1, count}));
    if (entryArea) {
        entryArea->RemoveAllItems(true);
    }
    // current is a public member, so its range is checked before it indexes the array.
    if (current < 0 || current >= count) {
        return;
    }
    // Taken by reference, so that the read flag set below stays with the stored entry.
    PdaEntry& entry = entries[uint32_t(current)];
    CAnimatixManager& animatix = GetAnimatixManager();
    entryAnimatix = animatix.Start(kSceneBlend, kSceneDepth, true, false, entry.animatixId);
    // A scene that fails to start does not end the method: the sound is still played and the entry
    // still reported read.
    if (entryAnimatix == -1) {
        // The page would show an empty area with nothing to say why.
        g_console.Print(nullptr, CConsole::kFailureColour, "The PDA entry's scene \"%s\" cannot be started\n",
                        entry.animatixId.c_str());
    } else {
        animatix.SetSoundSuffix(entryAnimatix, String("_menu"));
        animatix.SetUseEngineTime(entryAnimatix, true);
        // The square is sized by height alone, so it keeps its side on wider screens: a safe
        // region 1000 high gives 410.
        const float side = kSceneSize * SafeRegionHeight();
        animatix.SetSize(entryAnimatix, side, side);
        if (CAnimatixObject* root = animatix.GetObject(entryAnimatix)) {
            root->startColor = GetSkinValue(g_strSkinPrimary);
            root->colorFromParent = false;
        }
    }
    if (!entry.soundId.IsEmpty() && g_soundEngine) {
        const String event = String::Format("%s_menu", entry.soundId.c_str());
        const Vec3 position = CameraPosition();
        // The id is kept rather than the instance, so StopEntry can ask the engine to stop the
        // sound without holding a pointer to it. If nothing plays, entrySound keeps the 0 that
        // StopEntry left.
        if (CSoundInstance* sound = g_soundEngine->PlayAndForget(event.c_str(), &position, false)) {
            entrySound = sound->GetId();
        }
    }
    if (!entry.read) {
        // Set before the script is called and also when there is no area, so coming back to the
        // entry on this page does not report it a second time.
        entry.read = true;
        const ScriptObject area = CGameMenuManager::GetWorldArea();
        if (!area.IsNull()) {
            CScriptCall().BeginMethodByName(area, "SetPDAEntryRead").PushString(entry.animatixId.c_str()).Finish();
        }
    }
}

void CGameMenuPDA::OnItemActivated(const Ptr<CUIItem>& item) {
    // Keeps the page alive to the end of the method, since the base handler or ClosePage may drop
    // the other references to it.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    CUIItem* clicked = item.Get();
    const auto is = [clicked](const Ptr<CUIControlButton>& button) {
        return button && clicked == static_cast<CUIItem*>(button.Get());
    };
    const int32_t last = int32_t(entries.Count()) - 1;
    // Holds prev and next inside the list: with last at 2, an index of 3 becomes 2 and -1 becomes
    // 0. For an empty list last is -1 and the result is no valid index, but ShowEntry returns on
    // the zero count before using it.
    const auto clamp = [last](int32_t index) { return index < 0 ? 0 : index > last ? last : index; };
    if (is(closeButton)) {
        ClosePage(*this);
        return;
    }
    if (is(firstButton)) {
        current = 0;
    } else if (is(lastButton)) {
        current = last;
    } else if (is(prevButton)) {
        current = clamp(current - 1);
    } else if (is(nextButton)) {
        current = clamp(current + 1);
    } else {
        // Clicks on other items end here, so they do not restart the entry's scene and sound.
        return;
    }
    ShowEntry();
}
