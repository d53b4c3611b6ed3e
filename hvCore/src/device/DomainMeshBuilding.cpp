// DomainClass::BuildMeshes and the mesh getters: the stack mesh of the detailed
// one-dimensional device, the layer mesh of a solved detailed skin, or one bulk mesh per
// subdomain with the illuminated areas rescaled to the subdomains, the contact rule of the
// multi-domain approach, the layer meshes of detailed skins and the per-node bulk lifetime
// curves of lifetime images.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "foundation/ImageDataClass.h"

std::vector<const MeshAxisRecord*> DomainClass::GetBulkZNodes() const {
  std::vector<const MeshAxisRecord*> grids;
  if (singleStack) return grids;
  for (const BulkMeshClass& mesh : subdomainMeshes) grids.push_back(&mesh.GetZNodes());
  return grids;
}

const MeshAxisRecord* DomainClass::GetMainMeshZNodes() const {
  if (singleStack) return mainDetailedMesh ? &mainDetailedMesh->GetZNodes() : nullptr;
  return subdomainMeshes.empty() ? nullptr : &subdomainMeshes.front().GetZNodes();
}

int64_t DomainClass::GetNumberOfMeshElements() const {
  if (singleStack) return mainDetailedMesh ? mainDetailedMesh->GetNumberOfElements() : 0;
  int64_t count = 0;
  for (const BulkMeshClass& mesh : subdomainMeshes) count += mesh.GetNumberOfElements();
  return count;
}

MessageList DomainClass::BuildMeshes() {
  MessageList messages;
  meshesBuilt = false;
  if (!initialised) {
    messages.AddError("internal: building the meshes of a domain that was not read, please report bug");
    return messages;
  }
  if (deviceType == DeviceTypeCode::DetailedOneDimensional) {
    if (!ownDetailedMesh || !rearSkin || !frontSkin) {
      messages.AddError("internal: the detailed device lacks its mesh or an outermost skin, please report bug");
      return messages;
    }
    // The terminals are the outermost metal features when both sides have metal and contacts;
    // otherwise the rear skin's carrier leaves at the rear and the front has no terminal.
    const DomainSideRecord& rear = sides[0];
    const DomainSideRecord& front = sides[1];
    int32_t rearCode = rearSkin->GetPolarity(), frontCode = 2;
    if (!rear.metal.empty() && !front.metal.empty() && !rear.contacts.empty() && !front.contacts.empty()) {
      rearCode = rear.metal.back()->Polarity;
      frontCode = front.metal.back()->Polarity;
    }
    ownDetailedMesh->SetProblemsAsWarnings(problemsAsWarnings);
    for (SkinFeatureClass* skin : {rearSkin, frontSkin}) skin->detailedMesh.SetProblemsAsWarnings(problemsAsWarnings);
    messages.Merge(ownDetailedMesh->Build(*rearSkin, *frontSkin, size[0], rearCode, frontCode));
    if (messages.hasError) return messages;
    contacted = ownDetailedMesh->IsContacted();
    meshesBuilt = true;
    return messages;
  }
  if (deviceType == DeviceTypeCode::SemiconductorSkin) {
    if (solvedSkin && solvedSkin->ElectricalModelType == "detailed") {
      solvedSkin->detailedMesh.SetProblemsAsWarnings(problemsAsWarnings);
      messages.Merge(SetUpNearSurfaceLayers(solvedSkin->detailedMesh, *solvedSkin));
      if (messages.hasError) return messages;
    }
    contacted = false;
    meshesBuilt = true;
    return messages;
  }

  // The sums over the subdomains of (illuminated node area / Am) x a x plane area give the
  // device's illuminated areas; with one full-size subdomain they are the mesh's own.
  double rear = 0.0, front = 0.0, rearMono = 0.0, frontMono = 0.0;
  const std::string uncontacted =
      "for the multidomain approach, each subdomain needs to be contacted by both polarity terminals (metal / pad)";
  for (size_t k = 0; k < subdomainMeshes.size(); ++k) {
    BulkMeshClass& mesh = subdomainMeshes[k];
    mesh.SetProblemsAsWarnings(problemsAsWarnings);
    messages.Merge(mesh.Build(mesh.SubdomainOrigin, mesh.SubdomainSize, true));
    if (messages.hasError) return messages;
    const double Am = mesh.SubdomainSize[1] * mesh.SubdomainSize[2];
    if (!(Am > 0.0)) {
      messages.AddError("internal: a subdomain without area reached the mesh build, please report bug");
      return messages;
    }
    const double a = mesh.AreaFraction;
    rear += sides[0].illuminatedArea / Am * a * sides[0].planeArea;
    front += sides[1].illuminatedArea / Am * a * sides[1].planeArea;
    rearMono += sides[0].monochromaticIlluminatedArea / Am * a * sides[0].planeArea;
    frontMono += sides[1].monochromaticIlluminatedArea / Am * a * sides[1].planeArea;
    if (k == 0) {
      contacted = mesh.IsContacted();
    } else if ((!mesh.IsContacted() || !contacted) && electricalEnabled) {
      messages.Merge(ReportProblem(uncontacted));
      if (messages.hasError) return messages;
    }
  }
  sides[0].illuminatedArea = rear;
  sides[1].illuminatedArea = front;
  sides[0].monochromaticIlluminatedArea = rearMono;
  sides[1].monochromaticIlluminatedArea = frontMono;

  for (SkinFeatureClass& skin : skinFeatures) {
    if (skin.ElectricalModelType != "detailed") continue;
    skin.detailedMesh.SetProblemsAsWarnings(problemsAsWarnings);
    messages.Merge(SetUpNearSurfaceLayers(skin.detailedMesh, skin));
    if (messages.hasError) return messages;
  }
  if (bulkState.RecombinationType == "lifetime-images") {
    messages.Merge(BuildLifetimeImageCurves());
    if (messages.hasError) return messages;
  }
  meshesBuilt = true;
  return messages;
}

MessageList DomainClass::BuildLifetimeImageCurves() {
  MessageList messages;
  if (subdomainMeshes.size() > 1) {
    messages.AddError("defining bulk lifetime via lifetime images can not be combined with multi-domain modeling");
    return messages;
  }
  if (detailedSkinsUsed) {
    messages.AddError(
        "defining bulk lifetime via lifetime images can not be combined with multiscale modeling, i.e. with "
        "detailed skins");
    return messages;
  }
  const BulkMeshClass& mesh = subdomainMeshes.at(0);
  const LifetimeImagesRecord& record = lifetimeImages;
  const size_t count = record.images.size();
  if (count == 0 || record.generationRates.size() != count || !(record.pixelSize > 0.0)) {
    messages.AddError("internal: lifetime images without images, rates or pixel size, please report bug");
    return messages;
  }
  // An axis the dimensions do not resolve is one unit cell whose node stands for the whole
  // extent: it samples the image at the domain centre, not at the cell's own coordinate 0.
  const std::vector<double> xs = dimensions > 1 ? mesh.XAxis.Positions : std::vector<double>{0.5 * size[1]};
  const std::vector<double> ys = dimensions > 2 ? mesh.YAxis.Positions : std::vector<double>{0.5 * size[2]};
  if (xs.empty() || ys.empty()) {
    messages.AddError("internal: lifetime images on a bulk mesh without nodes, please report bug");
    return messages;
  }
  std::vector<std::vector<SplineClass>> curves(ys.size(), std::vector<SplineClass>(xs.size()));
  bool anyLowered = false;
  std::vector<double> tau(count), deltaN(count);
  for (size_t k = 0; k < ys.size(); ++k) {
    const double y = ys[k];
    for (size_t l = 0; l < xs.size(); ++l) {
      const double x = xs[l];
      for (size_t m = 0; m < count; ++m) {
        const ImageDataClass& image = *record.images[m];
        // The image centre lies on the domain centre; pixel centres sit at whole numbers, so
        // the centre of C columns is (C - 1) / 2.
        const double column = (x - size[1] / 2.0) / record.pixelSize + (image.columnCount - 1) / 2.0;
        const double row = (y - size[2] / 2.0) / record.pixelSize + (image.rowCount - 1) / 2.0;
        tau[m] = image.InterpolateHarmonic(column, row, record.minimumLifetime * 1e6) * 1e-6;  // images in us
      }
      const auto at = [&](size_t m, int step) {
        const long index = std::clamp(static_cast<long>(m) + step, 0L, static_cast<long>(count) - 1);
        return tau[static_cast<size_t>(index)];
      };
      if (count > 3) {
        for (size_t m = 0; m < count; ++m) {
          const double mean = (at(m, -1) + at(m, 1)) / 2.0;
          if (std::fabs(mean - tau[m]) / tau[m] > record.outlierThreshold) tau[m] = mean;
        }
      }
      if (record.smoothing) {
        for (size_t pass = 0; pass < count / 4; ++pass)
          for (size_t m = 0; m < count; ++m) tau[m] = (at(m, 1) + tau[m] + at(m, -1)) / 3.0;
      }
      for (size_t m = 0; m < count; ++m) {
        deltaN[m] = tau[m] * record.generationRates[m];
        if (splitIntrinsic) {
          bool lowered = false;
          tau[m] = ExtrinsicLifetime(bulkState, deltaN[m], tau[m], lowered);
          anyLowered = anyLowered || lowered;
        }
      }
      SplineClass& curve = curves[k][l];
      curve.FlatEnds = true;
      messages.Merge(curve.Build(deltaN, tau));
      if (messages.hasError) return messages;
    }
  }
  if (anyLowered)
    messages.AddWarning(
        "some lifetime values for the given 'lifetime-images' exceed the intrinsic limit and have been lowered to "
        "the intrinsic limit; you can disable the 'SplitIntrinsic' setting to use the lifetime data as-is");
  lifetimeImages.nodeLifetimeCurves = std::move(curves);
  bulkState.LifetimeImages = &lifetimeImages.nodeLifetimeCurves;
  bulkState.SplitIntrinsic = splitIntrinsic;
  return messages;
}
