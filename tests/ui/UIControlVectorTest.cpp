// Tests of the vector control: its fields and buttons, copy and paste through the clipboard observers, and
// the binding of its fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIControlsTestSupport.h"
#include "ui/UIFormsManager.h"
#include "ui/controls/UIControlButton.h"
#include "ui/controls/UIControlLineEdit.h"
#include "ui/controls/UIControlVector.h"

namespace UIControlVectorTestLocal {

// Drives vector controls through their own child fields and buttons, then checks both the stored
// floats and the notifications that reach the log. Copy on one control and paste on another meet
// in the clipboard data held by the forms manager, which also tells its observers when that data
// changes. A new control joins those observers only at an event dispatch, so a test that depends
// on this must call Frame() first. CNotVector supplies content that a vector control cannot paste.
class CNotVector : public CUIClipboardData {
public:
    String GetTypeName() override { return String("Text"); }
};

class UIControlVectorTest : public UIControlsTestSupport::UIControlsFixture {
protected:
    void TearDown() override {
        // Empties the clipboard while the window and its controls still exist, because the base
        // teardown closes the window.
        GetUIFormsManager().SetClipboardData(Ptr<CUIClipboardData>());
        UIControlsFixture::TearDown();
    }
    // Controls made here share one log, so with two of them an event's text does not tell which
    // one sent it.
    Ptr<CUIControlVector> Vector() {
        Ptr<CUIControlVector> v = Add(new CUIControlVector());
        v->AddObserver(&log);
        return v;
    }
};

TEST_F(UIControlVectorTest, StartsWithThreeZeroFieldsAndNoPaste) {
    Ptr<CUIControlVector> v = Vector();
    ASSERT_EQ(v->components.Count(), 3u);
    const char* captions[3] = {"X", "Y", "Z"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v->components[i]->GetValueText(), String("0"));
        // The cells are keyed by item pointer, so the field is cast to its item base for the
        // lookup.
        const Ptr<CUIItem> item(static_cast<CUIItem*>(v->components[i].Get()));
        ASSERT_NE(v->cells.FindValue(item), nullptr);
        EXPECT_EQ(v->cells.FindValue(item)->name, String(captions[i]));
    }
    EXPECT_TRUE(v->pasteButton->readOnly);
    EXPECT_FALSE(v->copyButton->readOnly);
    EXPECT_EQ(v->copyButton->imageNames[0], String("icon_copy"));
    EXPECT_EQ(v->pasteButton->tooltip, String("Paste"));
    v->SetReadOnly(true);
    EXPECT_TRUE(v->components[0]->readOnly);
    EXPECT_TRUE(v->copyButton->readOnly);
}

TEST_F(UIControlVectorTest, CopyEnablesPasteEverywhereAndPasteWritesFourFloats) {
    Ptr<CUIControlVector> source = Vector();
    Ptr<CUIControlVector> target = Vector();
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // All four floats are set although only three fields show, because the paste has to carry the
    // fourth as well.
    for (int i = 0; i < 4; ++i) {
        source->ownVector[i] = values[i];
    }
    // Registration arrives with the next event dispatch.
    source->copyButton->CommitValue();
    EXPECT_TRUE(target->pasteButton->readOnly);
    Frame();
    // Differs from the 1.0 of the first copy, so the pasted 1.5 proves that the second copy
    // replaced it.
    source->ownVector[0] = 1.5f;
    source->copyButton->CommitValue();
    EXPECT_FALSE(target->pasteButton->readOnly);
    EXPECT_FALSE(source->pasteButton->readOnly);
    EXPECT_TRUE(log.events.empty());

    target->pasteButton->CommitValue();
    EXPECT_EQ(target->ownVector[0], 1.5f);
    EXPECT_EQ(target->ownVector[3], 4.0f);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], "changed:controlVector");

    // Content of another type disables Paste everywhere; a paste that finds no vector changes nothing.
    GetUIFormsManager().SetClipboardData(Ptr<CUIClipboardData>(new CNotVector()));
    EXPECT_TRUE(target->pasteButton->readOnly);
    EXPECT_TRUE(source->pasteButton->readOnly);
    target->pasteButton->SetReadOnly(false);
    // A marker unlike the 1.5 pasted before: it must survive a paste that finds no vector, and
    // that failed paste makes the button read-only again.
    target->ownVector[0] = 9.0f;
    target->pasteButton->CommitValue();
    EXPECT_EQ(target->ownVector[0], 9.0f);
    EXPECT_TRUE(target->pasteButton->readOnly);
}

TEST_F(UIControlVectorTest, FieldEditsNotifyWithTheVectorControl) {
    Ptr<CUIControlVector> v = Vector();
    v->components[1]->SetValueFromString(String("2.5"));
    EXPECT_EQ(v->ownVector[1], 2.5f);
    EXPECT_EQ(v->GetValue().y, 2.5f);
    ASSERT_EQ(log.events.size(), 1u);
    // The vector control passes the edit on under its own type name, so its observers do not hear
    // from the inner line edit.
    EXPECT_EQ(log.events[0], "changed:controlVector");
}

TEST_F(UIControlVectorTest, FourthFieldOverAThreeFloatBindingShowsZeroAndEditsNothing) {
    Ptr<CUIControlVector> v = Vector();
    v->componentCount = 4;
    v->components.Resize(4);
    v->components[3] = Ptr<CUIControlLineEdit>(new CUIControlLineEdit(kUIValueFloat, 6, -1));
    float three[3] = {7.0f, 8.0f, 9.0f};
    v->vector3 = three;
    v->vector4 = nullptr;
    // Puts a non-zero text in the field, so the "0" seen later can only come from
    // RebindComponents().
    v->components[3]->SetValueFromString(String("5"));
    v->RebindComponents();
    EXPECT_EQ(v->components[2]->GetValueText(), String("9"));
    EXPECT_EQ(v->components[3]->GetValueText(), String("0"));
    // No float lies behind index 3 of this binding, and a write there would run past the end of
    // three.
    v->components[3]->SetValueFromString(String("6"));
    v->components[0]->SetValueFromString(String("1"));
    EXPECT_EQ(three[0], 1.0f);
    EXPECT_EQ(three[2], 9.0f);
    EXPECT_EQ(v->GetValue().w, 0.0f);
}

TEST_F(UIControlVectorTest, VectorGoneBeforeItsRegistrationIsNeverCalled) {
    // Never added to the window, so no container holds a reference and Release() can let it go
    // while its registration is still waiting for Frame().
    Ptr<CUIControlVector> v(new CUIControlVector());
    v->Detach();
    v.Release();
    Frame();
    GetUIFormsManager().SetClipboardData(Ptr<CUIClipboardData>(new CNotVector()));
    EXPECT_EQ(GetUIFormsManager().clipboardObservers.Count(), 0u);
}

}  // namespace UIControlVectorTestLocal
