// The extras page: its video list from the profile script, play, credits, benchmark and back.
#include "menus/GameMenuExtras.h"

#include <cstdlib>

#include "core/Map.h"
#include "menus/GameMenuHud.h"
#include "menus/GameMenuManager.h"
#include "menus/MenuIds.h"
#include "script/host/ScriptCall.h"
#include "script/host/ScriptObject.h"

namespace GameMenuExtrasLocal {

// Builds the extras page and answers its controls. BuildVideoRows puts two fixed logo rows first
// and adds the unlocked videos, sorted by the number in their localized text. The constructor
// hands those rows to the list box and observes both the list and the play button, so activations
// arrive in OnItemActivated, which plays the chosen row's video through the menu manager.
String LocalizeKey(const char* key) { return Localize(String(key)); }

Ptr<CUIItem> AsItem(CUIItem* item) { return Ptr<CUIItem>(item); }

// The null test keeps a null item from matching a control that was not created.
bool Is(const Ptr<CUIItem>& item, CUIItem* control) { return control && item.Get() == control; }

// qm_Profile.GetVideos(); null when the profile or the answer is missing.
ScriptObject GetUnlockedVideos() {
    ScriptObject answer;
    const ScriptObject user = GameMenuHud::GetQUser();
    if (user.IsNull() || !user.Exists("qm_Profile")) {
        return answer;
    }
    const ScriptObject profile = user.GetValueByName("qm_Profile");
    if (profile.IsNull() || !profile.Exists("GetVideos")) {
        return answer;
    }
    CScriptCall().BeginMethodByName(profile, "GetVideos").CallWithResult(answer);
    return answer;
}

struct CVideoRow {
    String file;
    String title;
};

}  // namespace GameMenuExtrasLocal

void CGameMenuExtras::BuildVideoRows(TUIListRows& rows) {
    using namespace GameMenuExtrasLocal;
    rows.Add(TUIListRow(String("intro_qzv.bik"), LocalizeKey("video_title_logo_qzv")));
    rows.Add(TUIListRow(String("intro_kv.bik"), LocalizeKey("video_title_logo_kv")));

    const ScriptObject videos = GetUnlockedVideos();
    if (videos.IsNull()) {
        return;
    }
    // Keyed by the order number, so walking the map gives the rows sorted whatever order the
    // script returned them in. Two videos with the same number share a key and take one row.
    TMap<int32_t, CVideoRow> ordered;
    ScriptIteration it;
    ScriptObject::BeginIteration(videos, it);
    while (ScriptObject::Next(it)) {
        const char* text = it.value.m_Type == SCTYPE_STRING ? sc_objtostring(it.value) : nullptr;
        const String baseName = String(text ? text : "").GetBaseName();
        const String key = String::Format("video_title_%s", baseName.c_str());
        if (!HasLocalizedString(key)) {
            continue;
        }
        String order;
        String title;
        // A text of "3#Title" gives order 3 and the row title "Title". Text with no "#" or nothing
        // after it is skipped, and an order that is not a number counts as 0 in atoi.
        if (!Localize(key).SplitAtFirst(order, title, String("#")) || title.IsEmpty()) {
            continue;
        }
        ordered.Set(int32_t(std::atoi(order.c_str())), CVideoRow{String::Format("%s.bik", baseName.c_str()), title});
    }
    // Pairs with BeginIteration; the skips above only continue the loop, so they still end here.
    ScriptObject::EndIteration(it);
    for (TTreeIterator<TMap<int32_t, CVideoRow>> entry(ordered); !entry.IsEnd(); entry.Advance()) {
        rows.Add(TUIListRow(entry->value.file, entry->value.title));
    }
}

CGameMenuExtras::CGameMenuExtras(int32_t) : CGameMenu(true, GameMenuExtrasLocal::LocalizeKey("UI_menu_extras")) {
    using namespace GameMenuExtrasLocal;
    // The page is handed to observers before its creator holds it.
    ++refCount;
    const String suffix = GetGameMenuManager().GetMenuAnimatixSuffix();
    SetAnimatixName(String::Format("hud\\menu_window_1x1_big%s", suffix.c_str()));

    m_playButton = Ptr<CUIControlButton>(new CUIControlButton(LocalizeKey("UI_label_play_video")));
    TUIListRows rows;
    BuildVideoRows(rows);
    if (m_playButton) {
        // The list starts with its first row chosen, and shows it so: Play plays it at once.
        m_playButton->SetReadOnly(rows.Count() == 0);
    }
    // rows[0] exists because BuildVideoRows adds the logo rows before it can return early.
    m_videoList = Ptr<CUIControlListBox>(new CUIControlListBox(rows, rows[0].key));
    if (m_videoList) {
        m_videoList->AddObserver(this);
        AddControlEntry(UIAlign(-1), true, AsItem(m_videoList.Get()), String());
    }
    if (m_playButton) {
        m_playButton->AddObserver(this);
        AddControlEntry(UIAlign(-1), false, AsItem(m_playButton.Get()), String());
    }
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_credits"), g_strMenuCredits);
    AddCommandEntry(LocalizeKey("UI_menu_benchmark"), String("benchmark"));
    AddLinkEntry(-1, -1, LocalizeKey("UI_menu_back"), g_strMenuBack);
    FinishAndShow();
    --refCount;
}

// The getters hand out counted pointers, so a control can outlive the page and must not keep it as
// an observer.
CGameMenuExtras::~CGameMenuExtras() {
    if (m_videoList) {
        m_videoList->RemoveObserver(this);
    }
    if (m_playButton) {
        m_playButton->RemoveObserver(this);
    }
}

void CGameMenuExtras::OnItemActivated(const Ptr<CUIItem>& item) {
    using namespace GameMenuExtrasLocal;
    // Holds the page until the method ends, since the base handler may drop the last other
    // reference and the members are still read after it.
    const Ptr<CUIWindow> self(this);
    CGameMenu::OnItemActivated(item);
    if (Is(item, m_videoList.Get())) {
        if (m_playButton) {
            m_playButton->SetReadOnly(false);
        }
    } else if (Is(item, m_playButton.Get()) && m_videoList) {
        GetGameMenuManager().PlayVideo(2.0f, false, -1, m_videoList->GetValueText());
    }
}
