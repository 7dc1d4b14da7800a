// The options page base: the layout and footer, the buttons' states, clicks, presets, applying, restoring,
// the keep-changes question with its countdown, the other dialogs, Escape and the focus restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OptionsTestSupport.h"
#include "console/CVar.h"
#include "menus/GameMenuOptionsBase.h"
#include "ui/controls/UIControlLabel.h"

namespace {

using Calls = std::vector<std::string>;

// A page that records what the base asks of it and answers RestartVideo as the test says.
class CTestOptionsPage : public CGameMenuOptionsBase {
public:
    CTestOptionsPage() : CGameMenuOptionsBase(String("Test options")) {}
    bool RestartVideo() override {
        log.push_back("RestartVideo");
        return restartAnswer;
    }
    void OnOptionChanged(CVar* variable, const String& text) override {
        log.push_back("changed " + std::string(variable->GetName().c_str()) + " " + text.c_str());
    }
    void OnOptionApplied(CVar* variable) override {
        log.push_back("applied " + std::string(variable->GetName().c_str()));
    }
    Calls TakeLog() {
        Calls taken;
        taken.swap(log);
        return taken;
    }
    bool restartAnswer = true;
    Calls log;
};

CVarDesc Ranged(ECVarType type, float minimum, float maximum) { return CVarDesc("", int32_t(type), minimum, maximum); }

class OptionsBaseTest : public OptionsTestSupport::OptionsFixture {
protected:
    // One variable of each kind the rows need; each starts at its default.
    CVar volume{0, String("t_opt_volume"), String("1.0"), Ranged(ECVarType::Float, 0.0f, 1.0f)};
    CVar detail{0, String("t_opt_detail"), String("1"), Ranged(ECVarType::Int, 0.0f, 3.0f)};
    CVar mode{0, String("t_opt_mode"), String("0"), Ranged(ECVarType::Int, 0.0f, 3.0f)};
    CVar shadows{0, String("t_opt_shadows"), String("0"), Ranged(ECVarType::Int, 0.0f, 3.0f)};
    CVar name{0, String("t_opt_name"), String("abc"), Ranged(ECVarType::Text, -1.0f, -1.0f)};

    // A page made as the factory makes one: shown, the current menu window, its focus event delivered.
    Ptr<CTestOptionsPage> Open(const std::vector<std::pair<CVar*, int32_t>>& rows, bool build = true) {
        Ptr<CTestOptionsPage> page(new CTestOptionsPage());
        for (const auto& row : rows) {
            page->AddOptionRow(row.first, row.second, 0, row.first->GetName());
        }
        if (build) {
            page->BuildAndShow();
            GetGameMenuManager().SetCurrentMenuWindow(String("options/test"), Ptr<CUIWindow>(page.Get()));
        }
        TakeCalls();
        return page;
    }
    void Set(const CGameMenuOptionsBase& page, const CVar& variable, const char* text) {
        const Ptr<CUIControl> control = ControlOf(page, variable);
        ASSERT_TRUE(control) << variable.GetName().c_str();
        EXPECT_TRUE(control->SetValueFromString(String(text))) << variable.GetName().c_str() << " " << text;
    }
};

// --- Layout

TEST_F(OptionsBaseTest, TheListItsRowsAndTheFooter) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.SetMenuWindowFadeTimes(0.25f, 0.5f);
    menus.SetMenuWindowReverseOnDestroy(true);
    Ptr<CTestOptionsPage> page(new CTestOptionsPage());
    page->AddOptionRow(&volume, 0, 1, String("Volume"));
    page->AddControlRow(String("Mine"), Ptr<CUIControl>(new CUIControlLabel(String("own"))), UIAlign(2), true);
    page->AddControlRow(String(), Ptr<CUIControl>(), UIAlign(-1), false);  // an empty caption adds nothing
    page->AddControlRow(String("A caption"), Ptr<CUIControl>(), UIAlign(-1), false);
    page->AddOptionRow(&detail, 1, 0, String("Detail"));
    page->AddOptionRow(&name, 3, 0, String("Name"));
    page->mainItem = Item(new CUIControlLabel(String("main")));
    page->mainItemCaption = String("Main caption");
    page->listScrolls = false;
    page->BuildLayout();
    page->BuildLayout();  // once only

    EXPECT_EQ(page->openBlendTime, 0.25f);
    EXPECT_EQ(page->closeBlendTime, 0.5f);
    EXPECT_TRUE(page->animateClose);
    EXPECT_TRUE(page->playSounds);
    EXPECT_EQ(page->styleFlags & 0x97u, 0x80u);
    const std::vector<CListRow> rows = ListRows(*page);
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    EXPECT_EQ(names, (Calls{"Volume", "Mine", "", "Detail", "Name", "", ""}));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].item, static_cast<CUIItem*>(ControlOf(*page, volume).Get()));
    EXPECT_STREQ(dynamic_cast<CUIControlLabel*>(rows[2].item)->GetValueText().c_str(), "A caption");
    EXPECT_STREQ(dynamic_cast<CUIControlLabel*>(rows[5].item)->GetValueText().c_str(), "Main caption");
    EXPECT_EQ(rows[6].item, page->mainItem.Get());
    auto* list = dynamic_cast<CUIContainerOrder*>(page->GetContent().Get());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->vScrollAllowed);
    EXPECT_EQ(list->maxLabelWidth, 0.27f);
    // The percent style reaches the volume's control.
    EXPECT_TRUE(page->FindVarInfo(&volume)->controlStyle == 1);

    // Apply comes with the kind-1 row; only Cancel is usable on an unchanged page.
    EXPECT_EQ(Footer(*page), (Calls{"-UI_label_default", "-UI_label_ok", "-UI_label_apply", "UI_label_cancel"}));
    EXPECT_EQ(page->GetOkButton()->minimumWidth, 6);

    // Without a deferred row there is no Apply; without the flag no Default; the extra button comes first.
    struct Case {
        int32_t kind;
        bool showDefault;
        bool extra;
        Calls footer;
    } cases[] = {
        {0, true, false, {"-UI_label_default", "-UI_label_ok", "UI_label_cancel"}},
        {3, false, false, {"-UI_label_ok", "UI_label_cancel"}},
        {2, false, true, {"Extra", "-UI_label_ok", "-UI_label_apply", "UI_label_cancel"}},
    };
    for (const Case& c : cases) {
        Ptr<CTestOptionsPage> other = Open({{&mode, c.kind}}, false);
        other->showDefaultButton = c.showDefault;
        if (c.extra) other->extraButton = Ptr<CUIControlButton>(new CUIControlButton(String("Extra")));
        other->BuildLayout();
        EXPECT_EQ(Footer(*other), c.footer) << c.kind;
        other->Close();
    }
    // Only a main item: it is the content, without its caption.
    Ptr<CTestOptionsPage> onlyMain = Open({}, false);
    onlyMain->mainItem = Item(new CUIControlLabel(String("keys")));
    onlyMain->mainItemCaption = String("ignored");
    onlyMain->BuildLayout();
    EXPECT_EQ(onlyMain->GetContent().Get(), onlyMain->mainItem.Get());
    onlyMain->Close();
    page->Close();
}

TEST_F(OptionsBaseTest, ThePresetRowSelectsTheMatchingPresetAndDecidesItsRows) {
    auto build = [&](const char* detailValue, const char* shadowsValue) {
        detail.Set(String(detailValue));
        shadows.Set(String(shadowsValue));
        Ptr<CTestOptionsPage> page(new CTestOptionsPage());
        CGameMenuOptionsBase::TPresetMap presets;
        CGameMenuOptionsBase::TPresetValues high;
        high.Add(TPair<CVar*, String>(&detail, String("3")));
        high.Add(TPair<CVar*, String>(&shadows, String("2")));
        CGameMenuOptionsBase::TPresetValues low;
        low.Add(TPair<CVar*, String>(&detail, String("0")));
        presets.Set(String("High"), high);
        presets.Set(String("Low"), low);
        CGameMenuOptionsBase::TPresetNames order;
        order.Add(String("High"));
        order.Add(String("Low"));
        page->AddOptionRow(&detail, 1, 0, String("Detail"));
        page->AddOptionRow(&shadows, 1, 0, String("Shadows"));
        page->AddQualityPresetRow(presets, order, String("Overall"));
        page->BuildAndShow();
        return page;
    };
    auto readOnly = [](const CGameMenuOptionsBase& page, const CVar& variable) {
        return ControlOf(page, variable)->readOnly;
    };

    Ptr<CTestOptionsPage> page = build("3", "2");
    const Ptr<CUIControlComboBox> combo = page->GetQualityCombo();
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->rows.Count(), 3u);
    EXPECT_STREQ(combo->rows[2].key.c_str(), "");
    EXPECT_STREQ(combo->rows[2].value.c_str(), "Custom");
    EXPECT_EQ(combo->dropRows, 3);
    EXPECT_STREQ(combo->GetValueText().c_str(), "High");
    EXPECT_TRUE(readOnly(*page, detail));
    EXPECT_TRUE(readOnly(*page, shadows));

    // Low decides only the detail row; the controls take the values, the variables wait for the apply.
    combo->SetValueFromString(String("Low"));
    EXPECT_STREQ(ControlOf(*page, detail)->GetValueText().c_str(), "0");
    EXPECT_TRUE(readOnly(*page, detail));
    EXPECT_FALSE(readOnly(*page, shadows));
    EXPECT_EQ(detail.GetInt(), 3);
    EXPECT_FALSE(page->GetApplyButton()->readOnly);
    // Custom frees every row.
    combo->SetValueFromString(String());
    EXPECT_FALSE(readOnly(*page, detail));
    EXPECT_FALSE(readOnly(*page, shadows));
    page->Close();

    // Values no preset has: the custom entry, every row editable.
    page = build("2", "2");
    EXPECT_STREQ(page->GetQualityCombo()->GetValueText().c_str(), "");
    EXPECT_FALSE(readOnly(*page, detail));
    page->Close();

    // Without presets the row shows nothing.
    Ptr<CTestOptionsPage> bare(new CTestOptionsPage());
    bare->AddQualityPresetRow(CGameMenuOptionsBase::TPresetMap(), CGameMenuOptionsBase::TPresetNames(), String("x"));
    bare->BuildLayout();
    EXPECT_FALSE(bare->GetQualityCombo());
    EXPECT_FALSE(bare->GetContent());
    bare->Close();
}

// --- Buttons

TEST_F(OptionsBaseTest, ValuesEqualTakesFloatsWithinATenThousandthAndEverythingElseExactly) {
    struct Case {
        CVar* variable;
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {&volume, "0.50001", "0.5", true}, {&volume, "0.5002", "0.5", false}, {&volume, "1", "1.0", true},
        {&detail, "1", "01", false},       {&detail, "2", "2", true},         {&name, "abc", "abc ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGameMenuOptionsBase::ValuesEqual(c.variable, String(c.a), String(c.b)), c.equal)
            << c.variable->GetName().c_str() << " " << c.a << " " << c.b;
    }
}

TEST_F(OptionsBaseTest, TheButtonScanStopsAtTheFirstUnappliedRow) {
    detail.Set(String("3"));
    mode.Set(String("2"));
    Ptr<CTestOptionsPage> page = Open({{&detail, 1}, {&mode, 0}});
    // Neither row is at its default.
    EXPECT_EQ(Footer(*page), (Calls{"UI_label_default", "-UI_label_ok", "-UI_label_apply", "UI_label_cancel"}));
    // The first row shows its default but is not applied: the scan ends there and never sees the second row.
    Set(*page, detail, "1");
    EXPECT_EQ(Footer(*page), (Calls{"-UI_label_default", "UI_label_ok", "UI_label_apply", "UI_label_cancel"}));
    // Applied, the scan reaches the second row again.
    Click(*page, page->GetApplyButton());
    EXPECT_EQ(detail.GetInt(), 1);
    EXPECT_EQ(Footer(*page), (Calls{"UI_label_default", "-UI_label_ok", "-UI_label_apply", "UI_label_cancel"}));
    page->Close();
}

// --- Clicks

TEST_F(OptionsBaseTest, ImmediateRowsSetAtOnceAndCancelPutsThemBack) {
    Ptr<CTestOptionsPage> page = Open({{&volume, 0}, {&detail, 1}});
    Set(*page, volume, "0.5");
    EXPECT_FLOAT_EQ(volume.GetFloat(), 0.5f);
    EXPECT_EQ(page->TakeLog(), Calls{"applied t_opt_volume"});
    Set(*page, detail, "3");
    EXPECT_EQ(detail.GetInt(), 1);
    EXPECT_EQ(page->TakeLog(), Calls{"changed t_opt_detail 3"});
    EXPECT_FALSE(page->GetOkButton()->readOnly);

    Click(*page, page->GetCancelButton());
    EXPECT_FLOAT_EQ(volume.GetFloat(), 1.0f);
    EXPECT_FLOAT_EQ(ControlOf(*page, volume)->GetValueAsFloat(), 1.0f);
    // A deferred row was never set, so there is nothing to put back.
    EXPECT_EQ(detail.GetInt(), 1);
    ExpectClosed(*page, "options/test");
    EXPECT_EQ(ReadConfig(), "");
}

TEST_F(OptionsBaseTest, ApplyAndOkCommitAndWriteTheProfileConfiguration) {
    Ptr<CTestOptionsPage> page = Open({{&volume, 0}, {&detail, 1}});
    Set(*page, detail, "3");
    Click(*page, page->GetApplyButton());
    EXPECT_EQ(detail.GetInt(), 3);
    EXPECT_NE(ReadConfig().find("t_opt_detail \"3\""), std::string::npos) << ReadConfig();
    EXPECT_FALSE(page->readOnly);
    EXPECT_EQ(Footer(*page), (Calls{"UI_label_default", "-UI_label_ok", "-UI_label_apply", "UI_label_cancel"}));
    // Committed: a Cancel now keeps the applied value.
    EXPECT_TRUE(page->RestoreValues());
    EXPECT_EQ(detail.GetInt(), 3);

    DeleteConfig();
    Set(*page, volume, "0.25");
    Click(*page, page->GetOkButton());
    ExpectClosed(*page, "options/test");
    EXPECT_NE(ReadConfig().find("t_opt_volume \"0.25"), std::string::npos) << ReadConfig();
    EXPECT_STREQ(page->FindVarInfo(&volume)->committedValue.c_str(), volume.GetValue().c_str());
}

TEST_F(OptionsBaseTest, DefaultSetsTheControlsAndAppliesWhenApplyIsEnabled) {
    volume.Set(String("0.5"));
    detail.Set(String("3"));
    Ptr<CTestOptionsPage> page = Open({{&volume, 0}, {&detail, 1}});
    Click(*page, page->GetDefaultButton());
    EXPECT_FLOAT_EQ(volume.GetFloat(), 1.0f);
    EXPECT_EQ(detail.GetInt(), 1);
    EXPECT_EQ(Footer(*page), (Calls{"-UI_label_default", "-UI_label_ok", "-UI_label_apply", "UI_label_cancel"}));
    EXPECT_NE(ReadConfig().find("t_opt_detail \"1\""), std::string::npos) << ReadConfig();
    page->Close();
}

TEST_F(OptionsBaseTest, EscapeCancelsOnceAndTheSecondOnlyReportsTheKey) {
    Ptr<CTestOptionsPage> page = Open({{&volume, 0}});
    EXPECT_TRUE(page->IsKeyAccepted(27));
    Set(*page, volume, "0.5");
    EXPECT_TRUE(page->OnKey(27, true));
    EXPECT_FLOAT_EQ(volume.GetFloat(), 1.0f);
    ExpectClosed(*page, "options/test");
    volume.Set(String("0.75"));
    EXPECT_TRUE(page->OnKey(27, true));
    EXPECT_FLOAT_EQ(volume.GetFloat(), 0.75f);
    EXPECT_EQ(TakeCalls(), Calls{});
}

// --- Dialogs

TEST_F(OptionsBaseTest, AVideoChangeAsksToKeepItAndCountsDownOnTheRealFrameTime) {
    Ptr<CTestOptionsPage> page = Open({{&mode, 2}});
    Set(*page, mode, "2");
    page->TakeLog();
    Click(*page, page->GetOkButton());
    EXPECT_EQ(mode.GetInt(), 2);
    EXPECT_EQ(page->TakeLog(), Calls{"RestartVideo"});
    Ptr<CUIDialogQuestion> question = OnlyQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->m_nTag, 2);
    EXPECT_EQ(QuestionText(question), "UI_question_keep_changes");
    EXPECT_EQ(QuestionButtons(question), (Calls{"UI_label_ok", "UI_label_undo"}));
    EXPECT_FALSE(page->readOnly);
    EXPECT_TRUE(page->GetCloseAfterDialog());
    EXPECT_TRUE(page->GetSaveAfterDialog());

    // The first frame does not count; a long frame counts 0.5 s.
    Frame(2.0f);
    EXPECT_EQ(page->GetKeepChangesTime(), 0.0f);
    EXPECT_EQ(QuestionText(question), "UI_question_keep_changes");
    Frame(2.0f);
    EXPECT_FLOAT_EQ(page->GetKeepChangesTime(), 0.5f);
    EXPECT_EQ(QuestionText(question), "Keep? 20");
    for (int i = 0; i < 176; ++i) Frame(0.1f);
    EXPECT_EQ(QuestionText(question), "Keep? 2");
    for (int i = 0; i < 10; ++i) Frame(0.1f);
    EXPECT_EQ(QuestionText(question), "Keep? 1");
    EXPECT_TRUE(page->GetKeepChangesDialog());
    // Left unanswered: Undo at 20 s puts the mode back, restarts the video again and keeps the page open.
    for (int i = 0; i < 30 && page->GetKeepChangesDialog(); ++i) Frame(0.1f);
    EXPECT_FALSE(page->GetKeepChangesDialog());
    EXPECT_EQ(page->GetKeepChangesTime(), -1.0f);
    EXPECT_EQ(mode.GetInt(), 0);
    EXPECT_EQ(ControlOf(*page, mode)->GetValueAsInt(), 0);
    // The restore showed the value in the control, which reports it as a change of its own.
    EXPECT_EQ(page->TakeLog(), (Calls{"changed t_opt_mode 0", "RestartVideo"}));
    EXPECT_FALSE(page->GetCloseAfterDialog());
    EXPECT_FALSE(page->GetSaveAfterDialog());
    EXPECT_FALSE(page->readOnly);
    EXPECT_EQ(ReadConfig(), "");

    // Again, kept: committed, written and closed.
    Frame();
    Set(*page, mode, "3");
    Click(*page, page->GetOkButton());
    question = OnlyQuestion();
    ASSERT_TRUE(question);
    question->PressButton(0);
    EXPECT_EQ(mode.GetInt(), 3);
    EXPECT_STREQ(page->FindVarInfo(&mode)->committedValue.c_str(), "3");
    EXPECT_NE(ReadConfig().find("t_opt_mode \"3\""), std::string::npos);
    ExpectClosed(*page, "options/test");
}

// The question is asked on the clock: slow frames count in full and only a stall counts less.
TEST_F(OptionsBaseTest, TheKeepChangesCountdownFollowsTheClockAtALowFrameRate) {
    struct Case {
        const char* name;
        float stall;    // one frame of this length right after the question opens, 0 for none
        float counted;  // what the countdown may take of it at most
    };
    const Case cases[] = {{"7 fps", 0.0f, 0.0f}, {"7 fps after a 3 s stall", 3.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<CTestOptionsPage> page = Open({{&mode, 2}});
        Set(*page, mode, "2");
        page->ApplyChanges();
        const Ptr<CUIDialogQuestion> question = OnlyQuestion();
        ASSERT_TRUE(question);
        const float frame = 1.0f / 7.0f;
        Frame(frame);  // the frame that opened the question does not count
        float clock = 0.0f;
        if (c.stall > 0.0f) {
            Frame(c.stall);
            EXPECT_LE(page->GetKeepChangesTime(), c.counted);
            clock = page->GetKeepChangesTime();
        }
        float shownTenAt = -1.0f;
        while (page->GetKeepChangesDialog() && clock < 40.0f) {
            Frame(frame);
            clock += frame;
            if (shownTenAt < 0.0f && QuestionText(question) == "Keep? 10") shownTenAt = clock;
        }
        EXPECT_FALSE(page->GetKeepChangesDialog());
        EXPECT_NEAR(clock, 20.0f, frame);
        EXPECT_NEAR(shownTenAt, 10.0f, frame);
        EXPECT_EQ(mode.GetInt(), 0);
        page->Close();
    }
}

TEST_F(OptionsBaseTest, FailedVideoRestartsOpenTheirMessages) {
    // The apply fails: tag 1; its OK restores and closes the page that OK was pressed on.
    Ptr<CTestOptionsPage> page = Open({{&mode, 2}});
    page->restartAnswer = false;
    Set(*page, mode, "2");
    Click(*page, page->GetOkButton());
    Ptr<CUIDialogQuestion> message = OnlyQuestion();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->m_nTag, 1);
    EXPECT_EQ(QuestionText(message), "UI_info_changes_error");
    EXPECT_EQ(QuestionButtons(message), Calls{"UI_label_ok"});
    EXPECT_EQ(mode.GetInt(), 2);
    message->PressButton(0);
    Frame();
    // The restore restarted the video too and failed: tag 3, which closes the page.
    EXPECT_EQ(mode.GetInt(), 0);
    message = OnlyQuestion();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->m_nTag, 3);
    EXPECT_EQ(QuestionText(message), "UI_info_restore_changes_error");
    EXPECT_FALSE(page->readOnly);
    message->PressButton(0);
    ExpectClosed(*page, "options/test");
    EXPECT_EQ(ReadConfig(), "");
}

TEST_F(OptionsBaseTest, RestartRequiredNoticeAndTheQuestionBeforeIt) {
    // Kind 3 alone with Apply: the notice, then commit and write; the page stays.
    Ptr<CTestOptionsPage> page = Open({{&detail, 3}, {&mode, 2}});
    Set(*page, detail, "2");
    EXPECT_TRUE(page->ApplyChanges() == false);
    Ptr<CUIDialogQuestion> message = OnlyQuestion();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->m_nTag, 4);
    EXPECT_EQ(QuestionText(message), "UI_info_changes_requires_restart");
    message->PressButton(0);
    Frame();
    EXPECT_EQ(detail.GetInt(), 2);
    EXPECT_FALSE(page->readOnly);
    EXPECT_EQ(ReadConfig(), "");  // ApplyChanges alone saves nothing

    // Kinds 2 and 3 with OK: keep question, then the notice, then commit, write and close.
    Set(*page, detail, "3");
    Set(*page, mode, "1");
    Click(*page, page->GetOkButton());
    message = OnlyQuestion();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->m_nTag, 2);
    message->PressButton(0);
    Frame();
    EXPECT_FALSE(page->readOnly);
    message = OnlyQuestion();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->m_nTag, 4);
    message->PressButton(0);
    EXPECT_STREQ(page->FindVarInfo(&detail)->committedValue.c_str(), "3");
    EXPECT_STREQ(page->FindVarInfo(&mode)->committedValue.c_str(), "1");
    const std::string config = ReadConfig();
    EXPECT_NE(config.find("t_opt_detail \"3\""), std::string::npos) << config;
    EXPECT_NE(config.find("t_opt_mode \"1\""), std::string::npos) << config;
    ExpectClosed(*page, "options/test");
}

// --- Focus and the manager's closes

TEST_F(OptionsBaseTest, TheFocusEventFocusesTheNamedItemOneFrameLater) {
    CGameMenuManager& menus = GetGameMenuManager();
    menus.SetPendingMenuName(String("options/test/keys"));
    Ptr<CTestOptionsPage> page(new CTestOptionsPage());
    const Ptr<CUIControlButton> first(new CUIControlButton(String("First")));
    const Ptr<CUIControlButton> keys(new CUIControlButton(String("Keys")));
    page->AddControlRow(String("first"), Ptr<CUIControl>(first.Get()), UIAlign(-1), false);
    page->AddControlRow(String("keys"), Ptr<CUIControl>(keys.Get()), UIAlign(-1), false);
    page->AddNamedItem(String("options/test/keys"), Item(keys.Get()));
    page->BuildAndShow();
    EXPECT_FALSE(keys->focused);
    Frame();
    Frame();
    EXPECT_TRUE(keys->focused);
    EXPECT_STREQ(menus.GetPendingMenuName().c_str(), "");
    page->Close();
}

TEST_F(OptionsBaseTest, TheManagersKeepPathAppliesOnlyWhenOkIsEnabled) {
    Ptr<CTestOptionsPage> page = Open({{&detail, 1}});
    page->ApplyOnClose();
    EXPECT_EQ(ReadConfig(), "");
    Set(*page, detail, "2");
    page->ApplyOnClose();
    EXPECT_EQ(detail.GetInt(), 2);
    EXPECT_STREQ(page->FindVarInfo(&detail)->committedValue.c_str(), "2");
    EXPECT_NE(ReadConfig().find("t_opt_detail \"2\""), std::string::npos);
    // The window itself is the caller's to close.
    EXPECT_FALSE(page->readOnly);
    EXPECT_EQ(TakeCalls(), Calls{});
    page->Close();
}

}  // namespace
