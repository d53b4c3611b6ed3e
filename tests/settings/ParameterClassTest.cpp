/*
 * Exercises the settings tree: dotted-path lookup, indexed groups and their elements, relative
 * lookup, equality, copying, reset, and writing the tree back as settings lines. A typical test
 * declares nodes with Lookup and the Set calls, runs Finalize to fill in names, links and child
 * order, then adds elements or values and checks the result. Finalize matters because a node's
 * root and parent links point at the node itself until it has run. Node ids come from
 * SettingsRegistry::nodeCounter, which is shared by the trees built on one thread.
 */
#include "settings/ParameterClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "FreshSettings.h"
#include "settings/SettingsFileEntry.h"

namespace {

using Names = std::vector<std::string>;

class ParameterTree : public FreshSettings {};

// Material.User is an indexed group (index name "imat") with a child Name; Plain declares
// Zeta before Alpha.
class DeclaredTree : public FreshSettings {
 protected:
  // The declaration order is part of the fixture: Zeta comes before Alpha so that a test can tell
  // declared order from alphabetical order. The root member is constructed before SetUp runs, so
  // tests on this fixture compare ids with each other and not with fixed numbers.
  void SetUp() override {
    FreshSettings::SetUp();
    root.Lookup("Material.User")->SetIndexed("imat");
    root.Lookup("Material.User.Name")->SetString();
    root.Lookup("Plain.Zeta")->SetBool();
    root.Lookup("Plain.Alpha")->SetBool();
    root.Finalize();
    user = root.Lookup("Material.User");
  }
  // After Finalize the nodes below hold this object's address in rootNode, so it has to stay in
  // place for as long as they are used.
  ParameterClass root;
  ParameterClass* user = nullptr;
};

}  // namespace

TEST_F(ParameterTree, LookupCreatesMissingNodesOnceWithAscendingIds) {
  ParameterClass root;
  ParameterClass* b = root.Lookup("A.B");
  ASSERT_EQ(root.children.count("A"), 1u);
  ParameterClass& a = root.children.at("A");
  EXPECT_EQ(&a.children.at("B"), b);
  EXPECT_EQ(root.Lookup("A.B"), b);
  EXPECT_EQ(root.nodeId, 0);
  // Ids are handed out as the path is walked from the left: the root took 0 when it was
  // constructed, then A gets 1 and B gets 2.
  EXPECT_EQ(a.nodeId, 1);
  EXPECT_EQ(b->nodeId, 2);
  EXPECT_EQ(b->typeCode, ParameterTypeCode::Group);
  // A fresh node is built in place, so its self-links point at itself.
  EXPECT_EQ(b->rootNode, b);
  EXPECT_EQ(b->parentNode, b);
  EXPECT_EQ(b->referenceTree, b);
  // An empty path has no parts to walk, so the result is the node the call was made on.
  EXPECT_EQ(root.Lookup(""), &root);
}

TEST_F(DeclaredTree, AddInstanceAfterResetNumbersTheElementsFromOneAgain) {
  // A translation run again, as every sweep point does, may create more elements than before.
  user->AddInstance();
  user->AddInstance();
  // The reset removes the two elements but leaves elementIndices at {1, 2}. AddInstance therefore
  // must not simply append to that list, which would give {1, 2, 1, 2, 3} after the three calls
  // below.
  root.ResetToDefault();
  for (int k = 0; k < 3; ++k) user->AddInstance();
  EXPECT_EQ(user->elementIndices, (std::vector<int32_t>{1, 2, 3}));
  for (int k = 0; k < 3; ++k) {
    // Positions in elements start at 0 while the index in a name starts at 1, so elements[0] holds
    // Material.User(1).
    ParameterClass& name = user->elements[k].children.at("Name");
    EXPECT_EQ(name.fullName, "Material.User(" + std::to_string(k + 1) + ").Name");
    EXPECT_EQ(root.Lookup("Material.User(" + std::to_string(k + 1) + ").Name"), &name);
  }
}

TEST_F(DeclaredTree, FinalizeNamesDeclaredChildrenWithTheIndexPlaceholder) {
  // The placeholder "imat" stands in the path of everything below the indexed group, but not in
  // the group's own fullName.
  EXPECT_EQ(root.Lookup("Material.User.Name")->fullName, "Material.User(imat).Name");
  EXPECT_EQ(user->fullName, "Material.User");
  EXPECT_EQ(user->parentNode, root.Lookup("Material"));
  EXPECT_EQ(root.Lookup("Material.User.Name")->rootNode, &root);
  EXPECT_EQ(root.Lookup("Material.User.Name")->parentPath.GetParts(), (Names{"Material", "User(imat)"}));
}

TEST_F(DeclaredTree, AddInstanceNamesElementChildrenWithTheirIndex) {
  // AddInstance returns the zero-based position of the new element, not its index number, which is
  // one higher here.
  EXPECT_EQ(user->AddInstance(), 0);
  EXPECT_EQ(user->AddInstance(), 1);
  EXPECT_EQ(user->AddInstance(), 2);
  ASSERT_EQ(user->elements.size(), 3u);
  EXPECT_EQ(user->elementIndices, (std::vector<int32_t>{1, 2, 3}));
  const ParameterClass* first = &user->elements[0];
  for (int k = 0; k < 3; ++k) {
    ParameterClass& name = user->elements[k].children.at("Name");
    EXPECT_EQ(name.fullName, "Material.User(" + std::to_string(k + 1) + ").Name");
    // The parent link of an element's child leads to the indexed group and not to the element that
    // holds the child.
    EXPECT_EQ(name.parentNode, user);
    EXPECT_EQ(name.rootNode, &root);
    EXPECT_EQ(root.Lookup("Material.User(" + std::to_string(k + 1) + ").Name"), &name);
  }
  // Adding elements never moves the existing ones.
  EXPECT_EQ(&user->elements[0], first);
  EXPECT_TRUE(user->active);
  // GetElement takes a zero-based position, not an index number. With three elements, positions 3
  // and -1 are out of range and give the group itself, and so does a call on a group that isn't
  // indexed. A caller therefore never sees null in these cases and can't use null to detect a bad
  // position.
  EXPECT_EQ(user->GetElement(1), &user->elements[1]);
  EXPECT_EQ(user->GetElement(3), user);
  EXPECT_EQ(user->GetElement(-1), user);
  EXPECT_EQ(root.Lookup("Plain")->GetElement(0), root.Lookup("Plain"));
}

TEST_F(DeclaredTree, ChildOrderFollowsDeclarationAndIgnoresLaterLookups) {
  ParameterClass* plain = root.Lookup("Plain");
  EXPECT_EQ(plain->childOrder, (Names{"Zeta", "Alpha"}));
  EXPECT_EQ(root.childOrder, (Names{"Material", "Plain"}));
  // Beta is created after the first Finalize. The second run gives it its full name but leaves
  // childOrder as it was, so code that walks childOrder passes over nodes that came into being
  // through a late lookup.
  root.Lookup("Plain.Beta");
  root.Finalize();
  EXPECT_EQ(plain->children.count("Beta"), 1u);
  EXPECT_EQ(plain->childOrder, (Names{"Zeta", "Alpha"}));
  EXPECT_EQ(plain->children.at("Beta").fullName, "Plain.Beta");
}

TEST_F(ParameterTree, NodeIdMinusOneIsListedFirst) {
  ParameterClass root;
  root.Lookup("Group.First")->SetBool();
  // The id has to be overwritten before Finalize, which builds the order lists. Switch is declared
  // second, yet -1 puts it ahead of First.
  root.Lookup("Group.Switch")->SetBool().nodeId = -1;
  root.Finalize();
  EXPECT_EQ(root.Lookup("Group")->childOrder, (Names{"Switch", "First"}));
  EXPECT_EQ(root.Lookup("Group")->childIdOrder.front(), -1);
}

TEST_F(ParameterTree, IndexedReferenceSelectsByIndexNumberOrStays) {
  ParameterClass root;
  ParameterClass* g = root.Lookup("G");
  g->SetIndexed("ig");
  root.Lookup("G.Name")->SetString();
  root.Finalize();
  g->AddInstance();
  g->AddInstance();
  // Replacing the default {1, 2} makes index numbers differ from positions: index 5 now selects
  // elements[1], and index 2 selects nothing.
  g->elementIndices = {1, 5};
  // When the index selects no element, the walk stays at the root and looks up the remaining part
  // there, so "G(2).Name" ends at the root's own Name. Creating that node up front gives the
  // failing cases a known address to compare with.
  const ParameterClass* beside = &root.children["Name"];
  // The index text is read leniently: leading blanks, one plus sign and trailing characters are
  // accepted, so "5abc" and "5))" both mean 5. Text without a number, and numbers that don't fit
  // in 32 bits such as 2147483648, must neither throw nor wrap round to a listed index.
  const struct {
    const char* index;
    int element;  // -1: the walk stays at the node holding G
  } cases[] = {
      {"1", 0},  {"5", 1},   {" 5", 1},           {"+5", 1},           {"5abc", 1},
      {"2", -1}, {"x", -1},  {"", -1},            {"99999999999", -1}, {"2147483648", -1},
      {"-1", -1}, {"+-5", -1}, {"-2147483648", -1}, {"5))", 1},
  };
  for (const auto& c : cases) {
    ParameterClass* found = nullptr;
    EXPECT_NO_THROW(found = root.Lookup(std::string("G(") + c.index + ").Name")) << c.index;
    const ParameterClass* expected = c.element < 0 ? beside : &g->elements[c.element].children.at("Name");
    EXPECT_EQ(found, expected) << c.index;
  }
  // With no further part after the failed index, the result is the node that holds G, here the
  // root.
  EXPECT_EQ(root.Lookup("G(x)"), &root);
  // An index present in the list but without an element gives the group itself.
  g->elementIndices = {1, 5, 7};
  EXPECT_EQ(root.Lookup("G(7)"), g);
}

TEST_F(ParameterTree, ParenthesesOnAPlainGroupAreALiteralName) {
  ParameterClass root;
  root.Lookup("P")->SetBool();
  ParameterClass* literal = root.Lookup("P(3)");
  ASSERT_EQ(root.children.count("P(3)"), 1u);
  EXPECT_EQ(&root.children.at("P(3)"), literal);
  // Q doesn't exist yet. Lookup first creates it as a plain group while checking whether it is
  // indexed, then creates a second child whose key is the literal text "Q(3)", so both remain
  // under the root.
  ParameterClass* q = root.Lookup("Q(3)");
  EXPECT_EQ(&root.children.at("Q(3)"), q);
  ASSERT_EQ(root.children.count("Q"), 1u);
  EXPECT_TRUE(root.children.at("Q").children.empty());
  EXPECT_EQ(root.children.at("Q").typeCode, ParameterTypeCode::Group);
}

TEST_F(ParameterTree, LookupRelativeResolvesSiblingsRootAndParents) {
  ParameterClass root;
  ParameterClass* target = root.Lookup("Solver.Type");
  ParameterClass* sibling = root.Lookup("Optics.Front.Type");
  ParameterClass* uncle = root.Lookup("Optics.Type");
  ParameterClass* node = root.Lookup("Optics.Front.Value");
  // Relative lookup follows the parent and root links, which lead nowhere but to the node itself
  // before this call.
  root.Finalize();
  // Starting from Optics.Front.Value, an empty list or a single empty part means the node's own
  // group, Optics.Front. Each further empty part goes one group up, so {"", ""} reaches Optics. A
  // list that starts with a name is resolved from the root.
  EXPECT_EQ(node->LookupRelative({}, "Type"), sibling);
  EXPECT_EQ(node->LookupRelative({"Solver"}, "Type"), target);
  EXPECT_EQ(node->LookupRelative({""}, "Type"), sibling);
  EXPECT_EQ(node->LookupRelative({"", ""}, "Type"), uncle);
}

TEST_F(ParameterTree, HasChildTestsPartByPart) {
  ParameterClass root;
  root.Lookup("A.B");
  EXPECT_TRUE(root.HasChild("A"));
  EXPECT_TRUE(root.HasChild("A.B"));
  EXPECT_FALSE(root.HasChild("C"));
  EXPECT_EQ(root.children.count("C"), 0u);
  EXPECT_FALSE(root.HasChild("A.C"));
  EXPECT_EQ(root.children.at("A").children.count("C"), 0u);
  // The first part of a dotted name is fetched by index access, so a missing one is created.
  EXPECT_FALSE(root.HasChild("D.E"));
  EXPECT_EQ(root.children.count("D"), 1u);
}

TEST_F(ParameterTree, FindNodeCreatesNothing) {
  ParameterClass root;
  ParameterClass* b = root.Lookup("A.B");
  EXPECT_EQ(root.FindNode("A.B"), b);
  EXPECT_EQ(root.FindNode("A.C.D"), nullptr);
  // Lookup would create a child with the literal name "A(1)" here, because A is not indexed.
  // FindNode reports null instead and leaves the tree alone.
  EXPECT_EQ(root.FindNode("A(1)"), nullptr);
  EXPECT_EQ(root.children.size(), 1u);
  EXPECT_TRUE(root.children.at("A").children.count("C") == 0);
}

TEST(TextListRecord, SplitAndJoin) {
  const struct {
    const char* text;
    Names parts;
  } cases[] = {
      {"a.b", {"a", "b"}}, {".a", {"", "a"}}, {"a.", {"a"}}, {"", {}}, {"a..b", {"a", "", "b"}}, {".", {""}},
  };
  for (const auto& c : cases) {
    TextListRecord record;
    record.Split(c.text);
    EXPECT_EQ(record.parts, c.parts) << c.text;
    // The text can't be rebuilt from the parts: "a." yields only {"a"}, since an empty part after
    // the last dot is dropped. The record must keep the original text beside the parts for GetText
    // to return it unchanged.
    EXPECT_EQ(record.GetText(), c.text);
  }
  TextListRecord empty, joined, deeper;
  // Joining onto an empty record must not put a dot in front of the name. Joining a dotted name
  // adds several parts, so "Name" with "X.Y" gives three.
  joined.Join(empty, "Name");
  EXPECT_EQ(joined.text, "Name");
  EXPECT_EQ(joined.parts, (Names{"Name"}));
  deeper.Join(joined, "X.Y");
  EXPECT_EQ(deeper.text, "Name.X.Y");
  EXPECT_EQ(deeper.GetParts(), (Names{"Name", "X", "Y"}));
}

TEST_F(ParameterTree, GetCurveDataOnlyForCurveGroups) {
  ParameterClass curve;
  curve.DeclareCurveUnbounded("nm", " ");
  curve.curveX = {1, 2};
  curve.curveY = {3, 4};
  std::vector<double> x{9}, y{9};
  EXPECT_FALSE(curve.GetCurveData(x, y).hasError);
  EXPECT_EQ(x, (std::vector<double>{1, 2}));
  EXPECT_EQ(y, (std::vector<double>{3, 4}));
  ParameterClass plain;
  // The marker value shows that a failed call leaves x untouched, whereas the successful call
  // above replaced the old contents instead of appending to them.
  x = {9};
  const MessageList messages = plain.GetCurveData(x, y);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: not an XY group");
  EXPECT_EQ(x, (std::vector<double>{9}));
}

TEST_F(ParameterTree, RegisteredParameters) {
  ParameterClass node;
  EXPECT_FALSE(IsRegisteredParameter("Si"));
  // A registered name can still have a null link, so IsRegisteredParameter returning true doesn't
  // mean that the pointer can be followed.
  EXPECT_EQ(GetRegisteredParameter("Si"), nullptr);
  // The index access registers the name with an empty link.
  EXPECT_TRUE(IsRegisteredParameter("Si"));
  SettingsRegistry::registeredNodes["Mat"] = &node;
  EXPECT_EQ(GetRegisteredParameter("Mat"), &node);
}

TEST_F(ParameterTree, SetActiveMarksAncestorsButNotTheTopNode) {
  ParameterClass root;
  ParameterClass* c = root.Lookup("A.B.C");
  // SetActive climbs through the parent links, so it reaches B and A only once Finalize has set
  // them. The top node is left out of the climb and needs its own SetActive call.
  root.Finalize();
  c->lineMissing = true;
  c->disabled = true;
  c->SetActive();
  EXPECT_TRUE(c->active);
  EXPECT_FALSE(c->lineMissing);
  EXPECT_FALSE(c->disabled);
  EXPECT_TRUE(root.Lookup("A.B")->active);
  EXPECT_TRUE(root.Lookup("A")->active);
  EXPECT_FALSE(root.active);
  root.SetActive();
  EXPECT_TRUE(root.active);
}

TEST_F(ParameterTree, SyntaxNameIsReadThroughTheRoot) {
  ParameterClass root;
  root.syntaxName = "generic";
  ParameterClass* leaf = root.Lookup("A.B");
  // Before Finalize the leaf is its own root, so it returns its own empty syntaxName and not the
  // one set above.
  EXPECT_EQ(leaf->GetSyntaxName(), "");
  root.Finalize();
  EXPECT_EQ(leaf->GetSyntaxName(), "generic");
}

TEST(ParameterThreads, EachThreadNumbersItsNodesFromZero) {
  std::vector<int32_t> ids[2];
  auto build = [&](int slot) {
    ParameterClass root;
    ParameterClass* leaf = root.Lookup("A.B.C");
    ids[slot] = {root.nodeId, root.Lookup("A")->nodeId, root.Lookup("A.B")->nodeId, leaf->nodeId};
  };
  // If the counter were shared between threads, the ids below would start from 500, and this value
  // would have moved on by the end. Each thread writes only its own slot of ids, and the slots are
  // read after both joins.
  SettingsRegistry::nodeCounter = 500;
  std::thread a(build, 0);
  std::thread b(build, 1);
  a.join();
  b.join();
  EXPECT_EQ(ids[0], (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ids[1], (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(SettingsRegistry::nodeCounter, 500);
}

// --- Equality and copies ---

namespace {

// Equals looks at values only when both nodes are active and have a value set. Without these two
// flags, the value cases below would compare equal whatever the nodes contain.
ParameterClass ActiveSet(int32_t type) {
  ParameterClass node;
  node.typeCode = type;
  node.active = true;
  node.valueSet = true;
  return node;
}

}  // namespace

TEST_F(ParameterTree, EqualsComparesByTypeOnlyActiveSetNodes) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    ParameterClass a, b;
    bool equal;
  };
  std::vector<Case> cases;
  // The nodes are taken by value, so each case keeps a snapshot and the later edits to a and b
  // don't change the cases already added.
  const auto add = [&](const char* what, ParameterClass a, ParameterClass b, bool equal) {
    cases.push_back({what, std::move(a), std::move(b), equal});
  };
  {
    ParameterClass a, b;
    a.SetDoubleDefault(1, "cm");
    b.SetDoubleDefault(2, "cm");
    // The defaults 1 and 2 differ, but the values of inactive nodes are not compared.
    add("two inactive nodes", a, b, true);
    a.active = true;
    add("activity differs", a, b, false);
  }
  {
    ParameterClass a = ActiveSet(ParameterTypeCode::Double), b = a;
    a.doubleValue = b.doubleValue = nan;
    // NaN is not equal to itself, so a node holding it is unequal even to its own copy.
    add("NaN doubles", a, b, false);
    a.doubleValue = b.doubleValue = 2.5;
    add("equal doubles", a, b, true);
    b.typeCode = ParameterTypeCode::Int;
    add("types differ", a, b, false);
    b = a;
    b.valueSet = false;
    add("value set differs", a, b, false);
    a.valueSet = false;
    a.doubleValue = 7;
    // At this point a holds 7 and b holds 2.5, but neither has its value set, so the numbers are
    // ignored.
    add("neither has a value", a, b, true);
  }
  // Nodes of these two types are unequal even when they are identical, so a tree with an active
  // one that has its value set doesn't equal its own copy.
  add("sweep values", ActiveSet(ParameterTypeCode::SweepValues), ActiveSet(ParameterTypeCode::SweepValues), false);
  add("optimisation values", ActiveSet(ParameterTypeCode::OptimValue), ActiveSet(ParameterTypeCode::OptimValue),
      false);
  {
    ParameterClass a = ActiveSet(ParameterTypeCode::DoubleVector), b = a;
    a.doubleVector = b.doubleVector = {1, 2};
    add("equal vectors", a, b, true);
    b.doubleVector = {1, 2, 3};
    add("vector lengths differ", a, b, false);
    a.doubleVector = b.doubleVector = {1, nan};
    add("vector holding NaN", a, b, false);
  }
  {
    ParameterClass a = ActiveSet(ParameterTypeCode::Option), b = a;
    a.textValue = "XY";
    b.textValue = "xy";
    add("option texts compare byte-wise", a, b, false);
    ParameterClass c = ActiveSet(ParameterTypeCode::TextVector), d = c;
    c.textVector = {"a", "b"};
    d.textVector = {"a", "b"};
    add("equal text vectors", c, d, true);
    ParameterClass e = ActiveSet(ParameterTypeCode::BoolVector), f = e;
    e.boolVector = {true, false};
    f.boolVector = {true, true};
    add("bool vectors differ", e, f, false);
    ParameterClass g = ActiveSet(ParameterTypeCode::IntVector), h = g;
    g.intVector = h.intVector = {3, 4};
    add("equal int vectors", g, h, true);
  }
  // The loop variable is not const because Equals can add missing children to the node it is
  // given.
  for (Case& c : cases) EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.what;
}

TEST_F(ParameterTree, EqualsComparesGroupsChildByChild) {
  ParameterClass a;
  a.Lookup("G.X")->SetDoubleDefault(1, "cm");
  a.Lookup("G.Y")->SetStringDefault("y");
  a.Finalize();
  a.Lookup("G.X")->SetActive();
  a.Lookup("G.Y")->SetActive();
  // SetActive on the leaves marks G but not the top node, so that flag is set by hand. The
  // valueSet flags on both groups let the comparison go on to their children.
  a.active = a.valueSet = true;
  a.Lookup("G")->valueSet = true;
  ParameterClass b = a;
  EXPECT_TRUE(a.Equals(b));
  b.Lookup("G.X")->doubleValue = 2;
  EXPECT_FALSE(a.Equals(b));
  b = a;
  // A child the other node lacks is fetched by index access, so it is created there and
  // compares as an inactive node.
  ParameterClass* g = b.Lookup("G");
  g->children.erase("Y");
  // Adding Z keeps the child count at two, so the count check passes and the difference has to
  // come from Y. The new, inactive Y is compared with the active one in a.
  g->Lookup("Z");
  EXPECT_FALSE(a.Equals(b));
  EXPECT_EQ(g->children.count("Y"), 1u);
  // The failed comparison left Y behind, making three children, so it is removed again to match
  // the count. With a's own Y now inactive, the recreated Y compares equal. Z goes unnoticed
  // because only the children of a are visited.
  g->children.erase("Y");
  a.Lookup("G.Y")->active = false;
  EXPECT_TRUE(a.Equals(b));
  b = a;
  // Since Y is inactive in a, a recreated Y would compare equal, so only the count check of two
  // against one can make this result false.
  b.Lookup("G")->children.erase("Y");
  EXPECT_FALSE(a.Equals(b)) << "child counts differ";
}

TEST_F(ParameterTree, EqualsComparesIndexedGroupsElementByElement) {
  ParameterClass a;
  ParameterClass* layer = a.Lookup("Layer");
  layer->SetIndexed("il");
  a.Lookup("Layer.W")->SetDoubleDefault(1, "um");
  a.Finalize();
  layer->AddInstance();
  layer->elements[0].children.at("W").SetActive();
  a.active = true;
  layer->valueSet = a.valueSet = true;
  ParameterClass b = a;
  EXPECT_TRUE(a.Equals(b));
  // Lookup descends through the containers b owns, so this changes b's element and not the one in
  // a, even though the copied links still point into a.
  b.Lookup("Layer(1).W")->doubleValue = 5;
  EXPECT_FALSE(a.Equals(b));
  b = a;
  b.Lookup("Layer")->AddInstance();
  EXPECT_FALSE(a.Equals(b)) << "element counts differ";
}

TEST_F(DeclaredTree, ACopyEqualsItsSourceAndKeepsIdsAndLinks) {
  user->AddInstance();
  root.Lookup("Material.User(1).Name")->SetTextValue("Si");
  root.Lookup("Plain.Zeta")->SetBoolDefault(true).SetActive();
  root.SetActive();
  root.valueSet = true;
  const int32_t counter = SettingsRegistry::nodeCounter;
  // Copying takes no new ids from the counter and carries over the links as they are. Until it is
  // re-linked, following rootNode or parentNode in the copy leads into the source tree.
  ParameterClass copy = root;
  EXPECT_EQ(SettingsRegistry::nodeCounter, counter);
  EXPECT_TRUE(copy.Equals(root));
  EXPECT_TRUE(root.Equals(copy));
  // The node is reached through the containers of the copy, because its stored links would lead
  // back to the source.
  const ParameterClass& copiedName = copy.children.at("Material").children.at("User").elements[0].children.at("Name");
  EXPECT_EQ(copiedName.nodeId, root.Lookup("Material.User(1).Name")->nodeId);
  EXPECT_EQ(copiedName.parentNode, user);
  EXPECT_EQ(copy.rootNode, &root);
  // A copied top node is re-pointed at itself; Finalize then re-links everything below it.
  copy.rootNode = copy.parentNode = copy.referenceTree = &copy;
  copy.Finalize();
  EXPECT_EQ(copy.Lookup("Material.User(1).Name")->parentNode, copy.Lookup("Material.User"));
  EXPECT_EQ(copy.Lookup("Material.User(1).Name")->rootNode, &copy);
  EXPECT_EQ(copy.Lookup("Plain.Zeta")->rootNode, &copy);
  EXPECT_EQ(copy.Lookup("Plain.Zeta")->referenceTree, &copy);
  // Re-linking the copy must not disturb the source, whose nodes still point at their own root.
  EXPECT_EQ(root.Lookup("Plain.Zeta")->rootNode, &root);
}

// --- Reset and clear ---

TEST_F(ParameterTree, ResetToDefaultRestoresTheDeclaredState) {
  ParameterClass root;
  root.Lookup("S.B")->SetBoolDefault(true);
  root.Lookup("S.I")->SetIntDefault(3);
  root.Lookup("S.D")->SetDoubleDefault(298.15, "K");
  root.Lookup("S.T")->SetStringDefault("text");
  root.Lookup("S.O")->SetOptionsDefault({"a", "b"}, "a");
  // This node has no default to return to, so a reset can only mark its value as not set.
  root.Lookup("S.Required")->SetDouble("cm");
  // An empty default is still a default: the {5} assigned below has to be replaced by an empty
  // vector, not left in place.
  root.Lookup("S.Empty")->SetDoubleVectorDefault({}, "s");
  root.Lookup("S.Pair")->SetDoubleVectorDefault({1, 2}, "s");
  root.Lookup("S.L")->SetIndexed("il");
  root.Lookup("S.L.W")->SetDouble("um");
  root.Finalize();
  ParameterClass& s = *root.Lookup("S");
  s.Lookup("L")->AddInstance();
  s.Lookup("L")->AddInstance();
  s.Lookup("B")->boolValue = false;
  s.Lookup("I")->intValue = 9;
  s.Lookup("D")->doubleValue = 1;
  s.Lookup("T")->textValue = "other";
  s.Lookup("O")->textValue = "b";
  s.Lookup("Required")->doubleValue = 4;
  s.Lookup("Required")->valueSet = true;
  s.Lookup("Empty")->doubleVector = {5};
  s.Lookup("Pair")->doubleVector = {7};
  for (const char* name : {"B", "I", "D", "T", "O", "Required", "Empty", "Pair"}) s.Lookup(name)->SetActive();

  root.ResetToDefault();
  EXPECT_FALSE(s.active);
  EXPECT_FALSE(s.Lookup("D")->active);
  EXPECT_TRUE(s.Lookup("B")->boolValue);
  EXPECT_EQ(s.Lookup("I")->intValue, 3);
  EXPECT_DOUBLE_EQ(s.Lookup("D")->doubleValue, 298.15);
  EXPECT_TRUE(s.Lookup("D")->valueSet);
  EXPECT_EQ(s.Lookup("T")->textValue, "text");
  EXPECT_EQ(s.Lookup("O")->textValue, "a");
  EXPECT_FALSE(s.Lookup("Required")->valueSet);
  EXPECT_EQ(s.Lookup("Empty")->doubleVector, std::vector<double>{});
  EXPECT_EQ(s.Lookup("Pair")->doubleVector, (std::vector<double>{1, 2}));
  ParameterClass* l = s.Lookup("L");
  EXPECT_TRUE(l->elements.empty());
  EXPECT_EQ(l->elementCount, 0);
  // The index list outlives the elements, so its length doesn't tell how many elements there are.
  EXPECT_EQ(l->elementIndices, (std::vector<int32_t>{1, 2}));
}

TEST_F(ParameterTree, ClearKeepsOptionsElementsAndOwnValues) {
  ParameterClass node;
  node.SetIndexed("i");
  node.Lookup("Child")->SetBool();
  node.AddCondition("", "Enable", {});
  node.Finalize();
  node.AddInstance();
  node.options = {"a"};
  node.textValue = "kept";
  node.valueSet = true;
  // Clear removes the children, their order lists and the conditions, but keeps the element
  // objects while setting elementCount to 0. Afterwards elementCount and elements.size() disagree,
  // 0 against 1 here, so the two can't be used interchangeably.
  node.Clear();
  EXPECT_TRUE(node.children.empty());
  EXPECT_TRUE(node.childOrder.empty());
  EXPECT_TRUE(node.childIdOrder.empty());
  EXPECT_TRUE(node.conditions.empty());
  EXPECT_EQ(node.elementCount, 0);
  EXPECT_EQ(node.options, (Names{"a"}));
  EXPECT_EQ(node.elements.size(), 1u);
  EXPECT_EQ(node.elementIndices, (std::vector<int32_t>{1}));
  EXPECT_EQ(node.textValue, "kept");
  EXPECT_TRUE(node.valueSet);
}

// --- Settings lines of an evaluated tree ---

TEST_F(ParameterTree, CollectSettingsLinesWritesParsableLines) {
  ParameterClass root;
  root.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K").SetBounds(250, false, 350, false, false);
  root.Lookup("Thermal.Ambient")->SetDouble("K");
  root.Lookup("Thermal.Label")->SetString();
  root.Lookup("Thermal.Model")->SetOptionsDefault({"fixed", "coupled"}, "fixed");
  root.Lookup("Thermal.Width")->SetDouble("um");
  root.Lookup("Thermal.Fraction")->SetDouble(" ");
  root.Lookup("Thermal.On")->SetBoolDefault(true);
  root.Lookup("Thermal.Steps")->SetIntDefault(4);
  root.Lookup("Thermal.Times")->SetDoubleVectorDefault({1e-3, 2e-3}, "ms");
  root.Lookup("Thermal.Skipped")->SetBoolDefault(false);
  root.Lookup("Unused.X")->SetBool();
  root.Lookup("Layer")->SetIndexed("il");
  root.Lookup("Layer.W")->SetDouble("um");
  root.Finalize();
  // Activating the leaves never reaches the top node, so it is activated separately.
  root.SetActive();
  for (const char* name : {"T", "Ambient", "Label", "Width", "Fraction", "On", "Steps", "Times"})
    root.Lookup(std::string("Thermal.") + name)->SetActive();
  // SetTextValue also makes the node active, which is why Model is not in the list above and still
  // gets a line.
  root.Lookup("Thermal.Model")->SetTextValue("coupled");
  ParameterClass* ambient = root.Lookup("Thermal.Ambient");
  ambient->doubleValue = 25;
  ambient->unit.givenUnit = "degC";
  // ApplyUnit converts the number from the given unit: 25 degC becomes 25 + 273.15 = 298.15, and
  // the line is written in K. The width keeps its given unit and is written as 2 mm.
  ASSERT_FALSE(ambient->ApplyUnit().hasError);
  ambient->valueSet = true;
  ParameterClass* width = root.Lookup("Thermal.Width");
  width->doubleValue = 2;
  width->unit.givenUnit = "mm";
  ASSERT_FALSE(width->ApplyUnit().hasError);
  width->valueSet = true;
  ParameterClass* fraction = root.Lookup("Thermal.Fraction");
  fraction->doubleValue = 5;
  fraction->unit.givenUnit = "%";
  ASSERT_FALSE(fraction->ApplyUnit().hasError);
  fraction->valueSet = true;
  root.Lookup("Thermal.Skipped")->SetActive();
  // This has to follow SetActive, which clears lineMissing. The flag keeps the active node out of
  // the output.
  root.Lookup("Thermal.Skipped")->lineMissing = true;
  ParameterClass* layer = root.Lookup("Layer");
  layer->AddInstance();
  layer->AddInstance();
  for (int k = 0; k < 2; ++k) {
    ParameterClass& w = layer->elements[k].children.at("W");
    // Lengths are stored in cm, so 1e-4 is written as 1 um and 2e-4 as 2 um.
    w.doubleValue = (k + 1) * 1e-4;
    w.valueSet = true;
    w.SetActive();
  }

  std::vector<std::string> lines;
  root.CollectSettingsLines(lines);
  // A blank line precedes each group that has something to write, and each element of an indexed
  // group. The inactive Unused group adds neither a line nor a blank. An active node without a
  // value is still listed, with a marker in place of the value.
  const Names expected = {
      "",
      "Thermal.T = 298.15 K;",
      "Thermal.Ambient = 298.15 K;",
      "Thermal.Label = [NOT ASSIGNED];",
      "Thermal.Model = 'coupled';",
      "Thermal.Width = 2 mm;",
      "Thermal.Fraction = 0.05;",  // not "5 %": '%' would start a comment in the line
      "Thermal.On = 1;",
      "Thermal.Steps = 4;",
      "Thermal.Times = [1 2] ms;",
      "",
      "Layer(1).W = 1 um;",
      "",
      "Layer(2).W = 2 um;",
  };
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    SettingsFileEntry entry;
    // Each written line has to be readable by the settings parser, including the marker for a
    // missing value. The parsed value contains the unit, so name and value together rebuild the
    // line exactly.
    EXPECT_FALSE(ParseSettingsLine(entry, line).hasError) << line;
    EXPECT_TRUE(entry.valid) << line;
    EXPECT_EQ(entry.source, line);
    EXPECT_EQ(line, entry.name + " = " + entry.value + ";");
  }
}

TEST_F(ParameterTree, CollectSettingsLinesQuotesTextVectorsAndSkipsDisabledNodes) {
  ParameterClass root;
  root.Lookup("G.Names")->typeCode = ParameterTypeCode::TextVector;
  root.Lookup("G.Flags")->typeCode = ParameterTypeCode::BoolVector;
  root.Lookup("G.Counts")->typeCode = ParameterTypeCode::IntVector;
  root.Lookup("G.Off")->SetStringDefault("x");
  root.Finalize();
  root.SetActive();
  ParameterClass* names = root.Lookup("G.Names");
  names->textVector = {"a b", "c"};
  names->valueSet = true;
  names->SetActive();
  ParameterClass* flags = root.Lookup("G.Flags");
  flags->boolVector = {true, false};
  flags->valueSet = true;
  flags->SetActive();
  ParameterClass* counts = root.Lookup("G.Counts");
  counts->intVector = {-1, 2};
  counts->valueSet = true;
  counts->SetActive();
  root.Lookup("G.Off")->SetActive();
  // The order matters because SetActive clears disabled, so setting the flag first would let the
  // line through.
  root.Lookup("G.Off")->disabled = true;
  // The existing entry shows that lines are appended and the caller's contents are kept.
  std::vector<std::string> lines{"kept"};
  root.CollectSettingsLines(lines);
  EXPECT_EQ(lines, (Names{"kept", "", "G.Names = ['a b' 'c'];", "G.Flags = [1 0];", "G.Counts = [-1 2];"}));
}
