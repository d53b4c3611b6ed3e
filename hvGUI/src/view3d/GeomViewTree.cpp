/*
 * Builds a tree control for the sides of a 3-D device and turns its context menu clicks into
 * showing, hiding and highlighting of actors. A fill cuts the old handles loose, sizes the record
 * vectors of a side, then appends tree items whose handles point into them. A right-click goes
 * back from item to handle to record, which builds or receives the menu and passes the change to
 * its actor. Showing a single item also travels upwards, so that its group and side read as
 * visible again. Label colour and the visible flags mirror the actor state and have to change
 * together.
 */
#include "view3d/GeomViewTree.h"

#include <wx/menu.h>

#include "common/GuiThread.h"
#include "view3d/GeometryViewClass.h"

namespace {

const wxColour kHiddenText(192, 192, 192);
const wxColour kHighlightBackground(255, 255, 0);
const wxColour kPlainBackground(255, 255, 255);

constexpr int kVisibleId = 1;
constexpr int kHighlightId = 2;

// Indexed in step with the planes and the view's sides: index 2 labels planes[2], filled from
// view.sides[2], as "west". Reordering the names alone would mislabel sides.
const char* const kSideNames[6] = {"rear", "front", "west", "east", "south", "north"};

// What the control owns per item: a pointer to the record, cut when the record's side is reset.
class ItemHandle : public wxTreeItemData {
 public:
  // The tree control deletes this handle together with its item, but the record it points at
  // belongs to a PlaneTree and is not freed here.
  explicit ItemHandle(GeomViewTreeItem* recordIn) : record(recordIn) {}
  GeomViewTreeItem* record;
};

// Changes only the label colour, not the actor or the record's flag. The null colour returns the
// item to the control's default text colour.
void SetShown(GeomViewTree* tree, const wxTreeItemId& item, bool shown) {
  if (tree == nullptr || !item.IsOk()) return;
  tree->SetItemTextColour(item, shown ? wxNullColour : kHiddenText);
}

}  // namespace

void GeomViewTreeItem::Append(const std::string& label, GeomViewTree* treeIn, const wxTreeItemId& parent) {
  tree = treeIn;
  itemId = tree->AppendRecordItem(parent, label, this);
  highlighted = false;
}

// The caller must set kind first, because it decides which actor pointer is filled, and SetVisible
// later picks the pointer by the same kind.
void GeomViewTreeItem::AddToTree(FeatureActorClass* actor, GeomViewTree* treeIn, const wxTreeItemId& parent) {
  if (kind == "illum") {
    illumActor = actor;
    Append(actor->name, treeIn, parent);
    // The illumination area starts hidden.
    visible = false;
    actor->SetVisible(false);
    SetShown(tree, itemId, false);
    return;
  }
  featureActor = actor;
  Append(actor->name, treeIn, parent);
  visible = true;
}

void GeomViewTreeItem::AddToTree(ProbeActorClass* actor, GeomViewTree* treeIn, const wxTreeItemId& parent) {
  probeActor = actor;
  Append(actor->name, treeIn, parent);
  visible = true;
  actor->SetVisible(true);
}

void GeomViewTreeItem::OnMenu(wxCommandEvent& event) {
  if (event.GetId() == kVisibleId) {
    SetVisible(!visible);
  } else if (event.GetId() == kHighlightId) {
    ToggleHighlight();
  }
  if (tree != nullptr) tree->UnselectAll();
}

// Updates flag, label and actor together. Hiding stops at this item, while showing also marks the
// side and group above it.
void GeomViewTreeItem::SetVisible(bool v) {
  visible = v;
  SetShown(tree, itemId, v);
  if (kind == "mesh") {
    if (meshLines != nullptr) meshLines->SetVisible(v);
  } else if (kind == "illum") {
    if (illumActor != nullptr) illumActor->SetVisible(v);
  } else if (kind == "probe") {
    if (probeActor != nullptr) probeActor->SetVisible(v);
  } else if (featureActor != nullptr) {
    featureActor->SetVisible(v);
    // Any change of visibility ends a highlight.
    if (highlighted) ToggleHighlight();
  }
  // Group nodes carry the side's own record, so one step up reaches the PlaneTree both for a
  // feature below a group and for the mesh directly below the side. The cast gives null when the
  // parent's handle was cut.
  if (v && tree != nullptr && itemId.IsOk()) {
    const wxTreeItemId parent = tree->GetItemParent(itemId);
    auto* side = dynamic_cast<PlaneTree*>(tree->RecordOf(parent));
    if (side != nullptr) side->MarkVisible(kind);
  }
}

void GeomViewTreeItem::ToggleHighlight() {
  highlighted = !highlighted;
  if (featureActor != nullptr) featureActor->SetHighlight(highlighted);
  if (tree != nullptr && itemId.IsOk())
    tree->SetItemBackgroundColour(itemId, highlighted ? kHighlightBackground : kPlainBackground);
}

// Must run while the tree items still exist and before the record vectors are resized or
// destroyed, since it finds the handles through the ids stored in the records. Clearing filled
// makes a second call harmless, such as the one from the destructor after Clear.
void PlaneTree::Reset() {
  if (filled && tree != nullptr) {
    tree->DetachRecord(itemId);
    if (hasMesh) tree->DetachRecord(meshItem.itemId);
    if (hasIllum) tree->DetachRecord(illumItem.itemId);
    const auto detach = [&](auto& items, int count, const wxTreeItemId& node) {
      if (count <= 0) return;
      for (auto& item : items) tree->DetachRecord(item.itemId);
      tree->DetachRecord(node);
    };
    detach(skinItems, skinCount, skinsNode);
    detach(contactItems, contactCount, contactsNode);
    detach(metalItems, metalCount, metalNode);
    detach(padItems, padCount, padsNode);
    detach(probeItems, probeCount, probesNode);
  }
  filled = false;
}

// The side node and its group nodes share this one record, so the clicked node is stored for
// OnMenu, whose event does not tell them apart.
void PlaneTree::BuildMenu(const wxTreeItemId& clicked, wxMenu& menu) {
  wxMenuItem* item = menu.AppendCheckItem(kVisibleId, "Visible");
  clickedItem = clicked;
  bool ticked = false;
  if (clicked == itemId) {
    ticked = visible;
  } else if (clicked == skinsNode) {
    ticked = skinsVisible;
  } else if (clicked == contactsNode) {
    ticked = contactsVisible;
  } else if (clicked == metalNode) {
    ticked = metalVisible;
  } else if (clicked == padsNode) {
    ticked = padsVisible;
  } else if (clicked == probesNode) {
    ticked = probesVisible;
  }
  item->Check(ticked);
  menu.Bind(wxEVT_MENU, &PlaneTree::OnMenu, this);
}

// A click on the side flips its flag and forces all group switches to the same value; a click on a
// group flips only that switch. With side and pads hidden, a click on the pads node sets
// padsVisible, shows each pad and marks the side visible, while the other groups stay hidden.
void PlaneTree::OnMenu(wxCommandEvent&) {
  const bool sideClicked = clickedItem == itemId;
  if (sideClicked) {
    visible = !visible;
    skinsVisible = contactsVisible = metalVisible = padsVisible = probesVisible = visible;
    SetShown(tree, itemId, visible);
    if (hasMesh) meshItem.SetVisible(visible);
    if (hasIllum) illumItem.SetVisible(visible);
  } else if (clickedItem == skinsNode) {
    skinsVisible = !skinsVisible;
  } else if (clickedItem == contactsNode) {
    contactsVisible = !contactsVisible;
  } else if (clickedItem == metalNode) {
    metalVisible = !metalVisible;
  } else if (clickedItem == padsNode) {
    padsVisible = !padsVisible;
  } else if (clickedItem == probesNode) {
    probesVisible = !probesVisible;
  }
  const auto apply = [&](auto& items, int count, const wxTreeItemId& node, bool on) {
    // Groups without items have no node, and groups that were not clicked keep their state unless
    // the whole side was.
    if (count <= 0 || !(sideClicked || clickedItem == node)) return;
    SetShown(tree, node, on);
    for (auto& item : items) item.SetVisible(on);
    // Works upwards only when showing: hiding a group, even the last visible one, leaves the
    // side's own flag as it was.
    if (on) {
      visible = true;
      SetShown(tree, itemId, true);
    }
  };
  apply(skinItems, skinCount, skinsNode, skinsVisible);
  apply(contactItems, contactCount, contactsNode, contactsVisible);
  apply(metalItems, metalCount, metalNode, metalVisible);
  apply(padItems, padCount, padsNode, padsVisible);
  apply(probeItems, probeCount, probesNode, probesVisible);
}

// Sets flags and label colours without calling SetVisible, so showing one feature does not bring
// back its hidden siblings. Mesh and illumination have no group node and mark only the side.
void PlaneTree::MarkVisible(const std::string& itemKind) {
  visible = true;
  SetShown(tree, itemId, true);
  const auto mark = [&](bool& groupSwitch, const wxTreeItemId& node) {
    groupSwitch = true;
    SetShown(tree, node, true);
  };
  if (itemKind == "skin") {
    mark(skinsVisible, skinsNode);
  } else if (itemKind == "contact") {
    mark(contactsVisible, contactsNode);
  } else if (itemKind == "metal") {
    mark(metalVisible, metalNode);
  } else if (itemKind == "pad") {
    mark(padsVisible, padsNode);
  } else if (itemKind == "probe") {
    mark(probesVisible, probesNode);
  }
}

GeomViewTree::GeomViewTree(wxWindow* parent)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT,
                 wxDefaultValidator, "treeCtrl") {
  Bind(wxEVT_TREE_ITEM_MENU, &GeomViewTree::OnItemMenu, this);
  rootItem = AddRoot("root");
}

// The records are members and die before the base control does, so the handles are cut and the
// items deleted while both still exist.
GeomViewTree::~GeomViewTree() { Clear(); }

GeomViewTreeItem* GeomViewTree::RecordOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return nullptr;
  auto* handle = dynamic_cast<ItemHandle*>(GetItemData(item));
  return handle != nullptr ? handle->record : nullptr;
}

wxTreeItemId GeomViewTree::AppendRecordItem(const wxTreeItemId& parent, const std::string& label,
                                            GeomViewTreeItem* record) {
  return AppendItem(parent, wxString::FromUTF8(label), -1, -1, new ItemHandle(record));
}

void GeomViewTree::DetachRecord(const wxTreeItemId& item) {
  if (!item.IsOk()) return;
  if (auto* handle = dynamic_cast<ItemHandle*>(GetItemData(item))) handle->record = nullptr;
}

// Reset comes first because it looks items up by id, and those ids are no longer usable once the
// children are deleted.
void GeomViewTree::Clear() {
  for (PlaneTree& plane : planes) plane.Reset();
  if (rootItem.IsOk()) DeleteChildren(rootItem);
}

// Clearing must precede the refill, which resizes the vectors that the old handles point into.
void GeomViewTree::Fill(GeometryViewClass& view) {
  Clear();
  for (size_t s = 0; s < planes.size(); ++s) AddSideItems(planes[s], view.sides[s], rootItem, kSideNames[s]);
  if (rootItem.IsOk()) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(rootItem, cookie); child.IsOk(); child = GetNextChild(rootItem, cookie))
      ExpandAllChildren(child);
  }
}

void GeomViewTree::AddSideItems(PlaneTree& p, SideViewClass& side, const wxTreeItemId& parent,
                                const std::string& sideName) {
  p.kind = "plane";
  p.tree = this;
  p.skinCount = static_cast<int>(side.skinActors.size());
  p.contactCount = static_cast<int>(side.contactActors.size());
  p.metalCount = static_cast<int>(side.metalActors.size());
  p.padCount = static_cast<int>(side.padActors.size());
  p.probeCount = static_cast<int>(side.probeActors.size());
  // All vectors get their final size before any item is appended, because the handles keep raw
  // pointers to the elements and a later resize could move them.
  p.skinItems.resize(p.skinCount);
  p.contactItems.resize(p.contactCount);
  p.metalItems.resize(p.metalCount);
  p.padItems.resize(p.padCount);
  p.probeItems.resize(p.probeCount);
  p.visible = true;
  p.highlighted = false;
  p.hasMesh = side.meshShown;
  p.hasIllum = !side.illumActors.empty();
  // Forgets node ids from an earlier fill, so a group that is now empty cannot match a clicked
  // item.
  p.skinsNode = p.contactsNode = p.metalNode = p.padsNode = p.probesNode = wxTreeItemId();
  // A side with nothing to show gets no tree item, and filled stays false so that Reset skips it.
  if (p.skinCount + p.contactCount + p.metalCount + p.padCount + p.probeCount == 0 && !p.hasMesh && !p.hasIllum)
    return;
  p.filled = true;
  p.itemId = AppendRecordItem(parent, sideName, &p);
  if (p.hasMesh) {
    MeshViewTreeItem& mesh = p.meshItem;
    mesh.kind = "mesh";
    mesh.tree = this;
    mesh.meshLines = &side.meshActor;
    mesh.itemId = AppendRecordItem(p.itemId, "mesh", &mesh);
    mesh.visible = true;
    mesh.highlighted = false;
  }
  if (p.hasIllum) {
    p.illumItem.kind = "illum";
    p.illumItem.AddToTree(&side.illumActors.front(), this, p.itemId);
  }
  // Each record is blanked first, which drops actor pointers and flags of an earlier fill, then
  // given its kind, which AddToTree reads. The actor pointers refer to elements of the side's
  // vectors and hold only while those are not reallocated.
  const auto group = [&](auto& items, std::vector<FeatureActorClass>& actors, const char* label, const char* kind,
                         wxTreeItemId& node) {
    if (actors.empty()) return;
    node = AppendRecordItem(p.itemId, label, &p);
    for (size_t i = 0; i < actors.size(); ++i) {
      items[i] = {};
      items[i].kind = kind;
      items[i].AddToTree(&actors[i], this, node);
    }
  };
  group(p.skinItems, side.skinActors, "SkinFeatures", "skin", p.skinsNode);
  group(p.contactItems, side.contactActors, "ContactFeatures", "contact", p.contactsNode);
  group(p.metalItems, side.metalActors, "MetalFeatures", "metal", p.metalNode);
  group(p.padItems, side.padActors, "PadFeatures", "pad", p.padsNode);
  if (!side.probeActors.empty()) {
    p.probesNode = AppendRecordItem(p.itemId, "Probes", &p);
    for (size_t i = 0; i < side.probeActors.size(); ++i) {
      p.probeItems[i] = {};
      p.probeItems[i].kind = "probe";
      p.probeItems[i].AddToTree(&side.probeActors[i], this, p.probesNode);
    }
  }
}

// Side and group nodes both lead to a record of kind "plane", which is what permits the static
// cast. Other items get their own menu, where highlighting is offered only for features that are
// currently visible.
void GeomViewTree::OnItemMenu(wxTreeEvent& event) {
  GeomViewTreeItem* d = RecordOf(event.GetItem());
  if (d == nullptr) return;
  wxMenu menu;
  if (d->kind == "plane") {
    static_cast<PlaneTree*>(d)->BuildMenu(event.GetItem(), menu);
  } else {
    menu.AppendCheckItem(kVisibleId, "Visible")->Check(d->visible);
    if (d->kind != "mesh" && d->kind != "illum" && d->kind != "probe" && d->visible)
      menu.AppendCheckItem(kHighlightId, "Highlight")->Check(d->highlighted);
    menu.Bind(wxEVT_MENU, &GeomViewTreeItem::OnMenu, d);
  }
  ShowPopupMenu(*this, menu, wxDefaultPosition);
}
