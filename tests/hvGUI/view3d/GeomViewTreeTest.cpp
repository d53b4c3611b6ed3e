// The "3D View" tree: its items for each side and feature, and what its context menus do to
// the items and to the actors of the view.
#include <gtest/gtest.h>

#include <vtkPropCollection.h>

#include "hvGUI/view3d/GeometryFixtures.h"

namespace {

// The complete child list of the front side, compared by exact order and count. Three tests share
// it, so a change in the order of groups shows up in the first listing, after a repeated fill and
// after the recovery from a failed build. The illumination area and the mesh hang directly under
// the side, while the feature items and probes sit one level deeper, under their group.
const std::vector<std::string> kFrontChildren = {"mesh",         "mono. illum.", "SkinFeatures", "ContactFeatures",
                                                 "MetalFeatures", "PadFeatures",  "Probes"};

// Starts each test with the 3-D device on show. The tests act through OpenMenu, which ticks an
// entry by its label and sends the menu event, and then compare three things that must agree: the
// item's colours in the tree, the entries and ticks of the next menu, and the visibility or colour
// of the actors in the view. Sides are addressed by index for actors (0 rear, 1 front, 2 west) and
// by label for tree items.
class GeometryTree : public GeometryPanelFixture {
 protected:
  void SetUp() override {
    GeometryPanelFixture::SetUp();
    // An ASSERT in the base SetUp only returns from that function, so without this check the
    // device would be shown in a panel that was not set up.
    if (!HasFatalFailure()) Show(GeometryFile("device-3D.txt"));
  }
  // Every actor of the side: features, illumination, probes and mesh lines.
  std::vector<vtkActor*> ActorsOf(int s) {
    // The list is collected anew on each call, because ShowGeometry replaces the actors of the
    // sides.
    std::vector<vtkActor*> actors;
    SideViewClass& side = Side(s);
    for (auto* list : {&side.skinActors, &side.contactActors, &side.metalActors, &side.padActors, &side.illumActors})
      for (FeatureActorClass& a : *list) actors.push_back(a.actor);
    for (ProbeActorClass& p : side.probeActors) actors.push_back(p.actor);
    for (auto& m : side.meshActor.actors) actors.push_back(m);
    return actors;
  }
  PlaneTree& Plane(int s) { return Tree()->planes[s]; }
  bool SameColor(vtkActor* actor, const std::string& name) {
    const double* c = actor->GetProperty()->GetColor();
    // The actor's colour is copied out before the second lookup, so the comparison does not depend
    // on what the pointer refers to afterwards. The comparison is exact: a colour that is merely
    // close counts as different.
    double own[3] = {c[0], c[1], c[2]};
    const double* named = threeD->vtkPanel->scene.GetNamedColor(name);
    return own[0] == named[0] && own[1] == named[1] && own[2] == named[2];
  }
};

TEST_F(GeometryTree, SidesListTheirMeshIlluminationGroupsAndFeaturesInOrder) {
  EXPECT_EQ(ChildLabels(Tree()->rootItem),
            (std::vector<std::string>{"rear", "front", "west", "east", "south", "north"}));
  // A side gets group items only for the kinds it has: east has no features and lists its mesh
  // alone, and the rear below has neither contacts nor an illumination area.
  EXPECT_EQ(ChildLabels(SideNode("east")), std::vector<std::string>{"mesh"});
  EXPECT_EQ(ChildLabels(SideNode("front")), kFrontChildren);
  EXPECT_EQ(ChildLabels(SideNode("rear")),
            (std::vector<std::string>{"mesh", "SkinFeatures", "MetalFeatures", "PadFeatures", "Probes"}));
  EXPECT_EQ(ChildLabels(Child(SideNode("front"), "MetalFeatures")),
            (std::vector<std::string>{"finger 1", "finger 2", "finger 3"}));
  EXPECT_EQ(ChildLabels(Child(SideNode("rear"), "SkinFeatures")),
            (std::vector<std::string>{"rear BSF", "rear passivation"}));
  EXPECT_EQ(ChildLabels(Child(SideNode("front"), "Probes")), (std::vector<std::string>{"front probe"}));
  EXPECT_EQ(ChildLabels(SideNode("west")), (std::vector<std::string>{"mesh", "MetalFeatures"}));
}

TEST_F(GeometryTree, IlluminationStartsHiddenAndVisibleShowsIt) {
  const wxTreeItemId illumination = Child(SideNode("front"), "mono. illum.");
  ASSERT_TRUE(illumination.IsOk());
  EXPECT_TRUE(Greyed(illumination));
  EXPECT_FALSE(Side(1).illumActors[0].actor->GetVisibility());
  // One call does two things in order: the fixture records labels and ticks first and sends the
  // event afterwards. The returned menu therefore shows the state before the click (unticked),
  // while the actor and the item colour checked below show the state after it.
  const ShownMenu menu = OpenMenu(illumination, "Visible");
  EXPECT_TRUE(menu.Has("Visible"));
  EXPECT_FALSE(menu.Checked("Visible"));
  EXPECT_FALSE(menu.Has("Highlight"));
  EXPECT_TRUE(Side(1).illumActors[0].actor->GetVisibility());
  EXPECT_FALSE(Greyed(illumination));
  EXPECT_FALSE(Greyed(SideNode("front")));
}

TEST_F(GeometryTree, HidingASideHidesAllItsActorsAndShowingItShowsThemAgain) {
  const wxTreeItemId front = SideNode("front");
  OpenMenu(front, "Visible");
  EXPECT_TRUE(Greyed(front));
  for (const std::string& group : {"SkinFeatures", "ContactFeatures", "MetalFeatures", "PadFeatures", "Probes"})
    EXPECT_TRUE(Greyed(Child(front, group))) << group;
  // This includes the illumination actor, which was already hidden, so the click must set every
  // actor to hidden and not flip each one.
  for (vtkActor* actor : ActorsOf(1)) EXPECT_FALSE(actor->GetVisibility());
  // A reference, so the second check of these flags at the end reads the state after the side is
  // shown again.
  const PlaneTree& p = Plane(1);
  EXPECT_FALSE(p.skinsVisible || p.contactsVisible || p.metalVisible || p.padsVisible || p.probesVisible);
  // Other sides stay.
  for (vtkActor* actor : ActorsOf(0)) EXPECT_TRUE(actor->GetVisibility());
  const ShownMenu menu = OpenMenu(front, "Visible");
  EXPECT_FALSE(menu.Checked("Visible"));
  EXPECT_FALSE(Greyed(front));
  // The illumination area started hidden, yet it is visible now: showing a side shows all its
  // actors and does not restore their earlier state.
  for (vtkActor* actor : ActorsOf(1)) EXPECT_TRUE(actor->GetVisibility()) << "the illumination area included";
  EXPECT_TRUE(p.skinsVisible && p.contactsVisible && p.metalVisible && p.padsVisible && p.probesVisible);
}

TEST_F(GeometryTree, HidingAGroupHidesOnlyThatSidesGroupAndShowingOneItemSetsItAgain) {
  const wxTreeItemId skins = Child(SideNode("rear"), "SkinFeatures");
  OpenMenu(skins, "Visible");
  EXPECT_FALSE(Plane(0).skinsVisible);
  EXPECT_TRUE(Greyed(skins));
  for (FeatureActorClass& skin : Side(0).skinActors) EXPECT_FALSE(skin.actor->GetVisibility());
  // The front skin and the rear metal are the two neighbours a wrong side index or a wrong group
  // would hide.
  EXPECT_TRUE(Side(1).skinActors[0].actor->GetVisibility());
  EXPECT_TRUE(Side(0).metalActors[0].actor->GetVisibility());
  EXPECT_FALSE(Greyed(SideNode("rear")));
  // The group's menu ticks follow the group switch, the side's its own.
  EXPECT_FALSE(OpenMenu(skins).Checked("Visible"));
  // Without an entry to pick, OpenMenu reads the ticks and changes nothing, so these checks can
  // follow one another in any order.
  EXPECT_TRUE(OpenMenu(SideNode("rear")).Checked("Visible"));
  EXPECT_TRUE(OpenMenu(Child(SideNode("rear"), "MetalFeatures")).Checked("Visible"));

  OpenMenu(SideNode("rear"), "Visible");  // hide the side, then show one skin alone
  const wxTreeItemId bsf = Child(skins, "rear BSF");
  // The menu is recorded while the feature is still hidden, and the pick then shows it. Showing
  // one item also switches its group and its side back on, as otherwise a visible actor would sit
  // below greyed parents.
  const ShownMenu menu = OpenMenu(bsf, "Visible");
  EXPECT_FALSE(menu.Has("Highlight")) << "a hidden feature is not offered for highlighting";
  EXPECT_TRUE(Plane(0).skinsVisible);
  EXPECT_FALSE(Greyed(skins));
  EXPECT_FALSE(Greyed(SideNode("rear")));
  EXPECT_TRUE(Side(0).skinActors[0].actor->GetVisibility());
  // The sibling stays hidden: switching the group flag on for one item must not show the others.
  EXPECT_FALSE(Side(0).skinActors[1].actor->GetVisibility());
}

TEST_F(GeometryTree, HighlightIsOfferedForVisibleSkinContactMetalAndPadItemsOnly) {
  const wxTreeItemId front = SideNode("front");
  const struct {
    wxTreeItemId item;
    bool highlight;
  } cases[] = {
      {Child(Child(front, "SkinFeatures"), "front emitter"), true},
      {Child(Child(front, "ContactFeatures"), "front contact"), true},
      {Child(Child(front, "MetalFeatures"), "finger 2"), true},
      {Child(Child(front, "PadFeatures"), "front pad"), true},
      {Child(front, "mesh"), false},
      {Child(front, "mono. illum."), false},
      {Child(Child(front, "Probes"), "front probe"), false},
  };
  // No entry is picked in this loop, so each case finds the tree as SetUp left it.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.item.IsOk());
    const ShownMenu menu = OpenMenu(c.item);
    SCOPED_TRACE(Tree()->GetItemText(c.item).utf8_string());
    EXPECT_TRUE(menu.Has("Visible"));
    EXPECT_EQ(menu.Has("Highlight"), c.highlight);
  }
  // A side's own menu has one entry, since highlighting applies to single features.
  EXPECT_EQ(OpenMenu(front).labels, std::vector<std::string>{"Visible"});
}

TEST_F(GeometryTree, HighlightIsWithheldFromAFeatureHiddenByItsOwnSwitchOrByItsGroup) {
  const wxTreeItemId front = SideNode("front");
  const struct {
    const char* group;
    const char* name;
  } features[] = {{"SkinFeatures", "front emitter"},
                  {"ContactFeatures", "front contact"},
                  {"MetalFeatures", "finger 2"},
                  {"PadFeatures", "front pad"}};
  // Comparing the whole label list, instead of asking for one label, also fails on any extra
  // entry.
  const std::vector<std::string> visibleOnly = {"Visible"};
  for (const auto& f : features) {
    SCOPED_TRACE(f.name);
    const wxTreeItemId group = Child(front, f.group);
    const wxTreeItemId item = Child(group, f.name);
    ASSERT_TRUE(item.IsOk());
    // Highlighted, then hidden by its own switch.
    OpenMenu(item, "Highlight");
    // Proves that the highlight was really on. Without it the unticked entry found after showing
    // the feature again would say nothing about hiding having ended the highlight.
    ASSERT_TRUE(OpenMenu(item).Checked("Highlight"));
    OpenMenu(item, "Visible");
    EXPECT_TRUE(Greyed(item));
    ShownMenu menu = OpenMenu(item);
    EXPECT_EQ(menu.labels, visibleOnly);
    EXPECT_FALSE(menu.Checked("Visible"));
    // Shown again, it is offered once more, not ticked.
    OpenMenu(item, "Visible");
    menu = OpenMenu(item);
    EXPECT_TRUE(menu.Has("Highlight"));
    EXPECT_FALSE(menu.Checked("Highlight"));
    // Hidden with its group, and offered again when the group is shown.
    OpenMenu(group, "Visible");
    EXPECT_TRUE(Greyed(item));
    // Here the item's own switch was not used; the group alone withholds the entry.
    EXPECT_EQ(OpenMenu(item).labels, visibleOnly);
    OpenMenu(group, "Visible");
    EXPECT_FALSE(Greyed(item));
    EXPECT_TRUE(OpenMenu(item).Has("Highlight"));
  }
}

TEST_F(GeometryTree, HighlightTurnsTheFeatureYellowAndHidingEndsIt) {
  const wxTreeItemId contact = Child(Child(SideNode("front"), "ContactFeatures"), "front contact");
  FeatureActorClass& actor = Side(1).contactActors[0];
  OpenMenu(contact, "Highlight");
  EXPECT_TRUE(SameColor(actor.actor, "Yellow"));
  // The colour test of the view expects the same 0.8 for a contact that is not highlighted, so the
  // highlight must not alter its opacity.
  EXPECT_DOUBLE_EQ(actor.actor->GetProperty()->GetOpacity(), 0.8);
  EXPECT_EQ(Tree()->GetItemBackgroundColour(contact), wxColour(255, 255, 0));
  EXPECT_TRUE(OpenMenu(contact).Checked("Highlight"));
  OpenMenu(contact, "Visible");
  EXPECT_FALSE(actor.actor->GetVisibility());
  // The contact's own colour is back while the actor is still hidden, so showing it later cannot
  // bring the yellow back.
  EXPECT_TRUE(SameColor(actor.actor, "White"));
  EXPECT_EQ(Tree()->GetItemBackgroundColour(contact), wxColour(255, 255, 255));

  const wxTreeItemId finger = Child(Child(SideNode("front"), "MetalFeatures"), "finger 3");
  OpenMenu(finger, "Highlight");
  EXPECT_TRUE(SameColor(Side(1).metalActors[2].actor, "Yellow"));
  // The second pick ends the highlight directly, without hiding the feature. Index 2 is "finger
  // 3".
  OpenMenu(finger, "Highlight");
  EXPECT_TRUE(SameColor(Side(1).metalActors[2].actor, "Gray"));
}

TEST_F(GeometryTree, FillingTwiceKeepsEveryItemWorking) {
  Tree()->Fill(threeD->geometryView);
  Tree()->Fill(threeD->geometryView);
  EXPECT_EQ(ChildLabels(SideNode("front")), kFrontChildren);
  // The item is looked up after the last fill, because ids taken before it would refer to items of
  // the replaced tree.
  const wxTreeItemId finger = Child(Child(SideNode("front"), "MetalFeatures"), "finger 1");
  OpenMenu(finger, "Visible");
  EXPECT_FALSE(Side(1).metalActors[0].actor->GetVisibility());
  EXPECT_TRUE(Greyed(finger));
}

TEST_F(GeometryTree, FailedMeshBuildEmptiesTheTreeAndReturnsItsErrorUnchanged) {
  LoadedDevice broken;
  ASSERT_FALSE(broken.Load(GeometryFile("device-3D.txt")).hasError);
  // A domain whose reading did not complete: its mesh build refuses.
  broken.domain->initialised = false;
  LoadedDevice same;
  ASSERT_FALSE(same.Load(GeometryFile("device-3D.txt")).hasError);
  same.domain->initialised = false;
  // The expected messages come from a second domain put into the same state, so that the domain
  // handed to the view has not had an earlier build attempt that could influence its messages.
  const MessageList expected = same.domain->BuildMeshes();
  ASSERT_TRUE(expected.hasError);

  const MessageList shown = threeD->ShowGeometry(*broken.domain);
  EXPECT_EQ(shown.errors, expected.errors);
  EXPECT_EQ(shown.warnings, expected.warnings);
  // This count includes all descendants by default, so zero means that no nested item is left
  // either.
  EXPECT_EQ(Tree()->GetChildrenCount(Tree()->rootItem), 0u);
  for (const PlaneTree& p : Tree()->planes) EXPECT_FALSE(p.filled);
  // A right-click on the empty tree offers nothing.
  const size_t before = menus.size();
  OpenMenu(Tree()->rootItem, "Visible");
  EXPECT_EQ(menus.size(), before);

  // The fixture's own domain was not touched by the failure, so the same panel must be able to
  // show it again with working menus.
  ASSERT_FALSE(threeD->ShowGeometry(*device.domain).hasError);
  EXPECT_EQ(ChildLabels(SideNode("front")), kFrontChildren);
  OpenMenu(SideNode("front"), "Visible");
  EXPECT_FALSE(Side(1).skinActors[0].actor->GetVisibility());
}

TEST_F(GeometryTree, TwoDimensionalDeviceShowsFeatureSidesAndMeshSidesOnly) {
  Show(ExampleFile("front-rear-unit-cell.txt"));
  // West and east are missing altogether, whereas a side that has only mesh lines, like south and
  // north, still gets its item.
  EXPECT_EQ(ChildLabels(Tree()->rootItem), (std::vector<std::string>{"rear", "front", "south", "north"}));
  EXPECT_EQ(ChildLabels(SideNode("south")), std::vector<std::string>{"mesh"});
  EXPECT_EQ(ChildLabels(SideNode("north")), std::vector<std::string>{"mesh"});
}

}  // namespace
