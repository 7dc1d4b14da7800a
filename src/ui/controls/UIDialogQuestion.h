// CUIDialogQuestion: the modal message with up to three buttons that the menus use for every question.
#pragma once

// The dialog registers with the forms manager when it is built, so its creator may drop the pointer after
// setting the tag. It answers once: the first button activation tells the observer and queues the window
// for closing; later activations (a repeated Enter, a click racing PressButton) are ignored. The flush of
// the release list then closes the window and releases the owner, the buttons and the label.
// Main thread only.

#include "core/Ptr.h"
#include "core/String.h"
#include "ui/UIWindow.h"
#include "ui/UIWindowSkin.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLabel.h"
#include "ui/controls/UIDialog.h"

class CUIDialogQuestion : public CUIWindow, public CUIItemObserver, public CUIDialog {
public:
    // An empty button label leaves that button out; a null skin keeps the default skin. Empty when
    // memory runs out.
    static Ptr<CUIDialogQuestion> Create(CUIDialogObserver* observer, const Ptr<CUIItem>& owner, const String& title,
                                         const String& text, const String& button0, const String& button1,
                                         const String& button2, const Ptr<CUIWindowSkin>& skin);
    // One button.
    static Ptr<CUIDialogQuestion> ShowMessage(CUIDialogObserver* observer, const Ptr<CUIItem>& owner,
                                              const String& title, const String& text, const String& button0,
                                              const Ptr<CUIWindowSkin>& skin);
    // Two buttons: the affirmative first, the cancelling one second (Escape answers it).
    static Ptr<CUIDialogQuestion> Ask(CUIDialogObserver* observer, const Ptr<CUIItem>& owner, const String& title,
                                      const String& question, const String& button0, const String& button1,
                                      const Ptr<CUIWindowSkin>& skin);

    ~CUIDialogQuestion() override;
    const char* GetClassName() const override { return "CUIDialogQuestion"; }
    // Closes the window and releases the owner, buttons, label and observer.
    void ClearContent() override;
    // Replaces the question of the open dialog.
    void SetQuestionText(const String& text);

    // Answers as a click on the button would; nothing when that button is absent.
    void PressButton(int index);

    bool OnKeyDown(int key, bool pressed) override;
    bool IsKeyAccepted(int key) override;
    void OnItemChanged(const Ptr<CUIItem>& item) override;

    Ptr<CUIItem> m_pOwner;
    Ptr<CUIControlButton> m_pButtons[3];
    Ptr<CUIControlLabel> m_pLabel;

private:
    CUIDialogQuestion(CUIDialogObserver* observer, const Ptr<CUIItem>& owner, const String& title);
    void Build(const String& text, const String* buttons, const Ptr<CUIWindowSkin>& skin);
    void Answer(int index);
};
