#pragma once
// Settings lines of a one-dimensional n+/p/p+ cell solved in full drift-diffusion, with every
// material model a closed expression: a 180 um p-type base of 1.5e16 cm-3, a 0.5 um n+ box of
// 1e19 cm-3 at the front and a 1 um p+ box of 1e19 cm-3 at the rear, of a user material with
// constant mobilities (1100 and 400 cm2/Vs), constant Auger coefficients (2.8e-31 and 9.9e-32
// cm6/s), no radiative recombination and no band-gap narrowing, mid-gap SRH of 1 ms, minority
// surface recombination of 1e3 cm/s at both full-area contacts, 300 K. AM1.5g light passes
// the wafer once (Z = 1) without reflection (Text = 1); the absorption is silicon's (Green
// 2008, the table of data/optical/sources/silicon at 20 nm steps, k = alpha lambda / 4 pi).
// The terminal-search tests use it; the benchmark programs reach it too (bench/ includes tests/).
#include <string>
#include <vector>

inline const std::vector<std::string>& DetailedCellLines() {
  static const std::vector<std::string> lines = {
      "Syntax = 'generic'",
      "Domain.DeviceType = 'semiconductor device'",
      "Domain.Dimensions = 1",
      "Domain.Wz = 180 um",
      "Solver.Electrical.BulkModelType = 'full'",
      "Solver.Electrical.MetalModelType = 'constant-potential'",
      "Thermal.T = 300 K",
      "Material.User(1).Name = 'cSi'",
      "Material.User(1).ElectronAffinity = 4.05 eV",
      "Material.User(1).RelativePermittivity = 11.7",
      "Material.User(1).MobilityModel = 'user-const'",
      "Material.User(1).ElectronMobility = 1100",
      "Material.User(1).HoleMobility = 400",
      "Material.User(1).AugerModel = 'Cn-Cp'",
      "Material.User(1).AugerCn = 2.8e-31",
      "Material.User(1).AugerCp = 9.9e-32",
      "Material.User(1).DOSModel = 'user-const'",
      "Material.User(1).Nc = 2.86e19",
      "Material.User(1).Nv = 3.1e19",
      "Material.User(1).BandGap = 1.12 eV",
      "Material.User(1).CradModel = 'off'",
      "Material.User(1).nkModel = 'user'",
      "Material.User(1).nk.n.Type = 'XY'",
      "Material.User(1).nk.n.X = [300 320 340 360 380 400 420 440 460 480 500 520 540 560 580 600 620 640 660 680 "
      "700 720 740 760 780 800 820 840 860 880 900 920 940 960 980 1000 1020 1040 1060 1080 1100 1120 1140 1160 "
      "1180 1200] nm",
      "Material.User(1).nk.n.Y = [4.976 5.112 5.301 6.026 6.616 5.613 5.119 4.812 4.587 4.419 4.294 4.193 4.112 "
      "4.045 3.988 3.94 3.898 3.861 3.828 3.798 3.772 3.748 3.727 3.708 3.691 3.675 3.661 3.647 3.635 3.624 3.614 "
      "3.604 3.595 3.587 3.579 3.572 3.565 3.559 3.553 3.547 3.542 3.537 3.532 3.528 3.524 3.52]",
      "Material.User(1).nk.k.Type = 'XY'",
      "Material.User(1).nk.k.X = [300 320 340 360 380 400 420 440 460 480 500 520 540 560 580 600 620 640 660 680 "
      "700 720 740 760 780 800 820 840 860 880 900 920 940 960 980 1000 1020 1040 1060 1080 1100 1120 1140 1160 "
      "1180 1200] nm",
      "Material.User(1).nk.k.Y = [4.226 3.31 2.976 2.979 0.9465 0.296 0.1761 0.1075 0.07138 0.055 0.04417 0.03641 "
      "0.0303 0.02576 0.02252 0.01993 0.01737 0.01543 0.0135 0.0119 0.01053 0.009626 0.008362 0.007197 0.006393 "
      "0.005411 0.004613 0.003944 0.003278 0.002682 0.00217 0.001757 0.001369 0.001024 0.0007487 0.0005093 "
      "0.0003239 0.000187 9.363e-05 5.329e-05 3.064e-05 1.783e-05 9.072e-06 3.877e-06 6.104e-07 2.101e-07]",
      "Bulk.Material = 'cSi'",
      "Bulk.Electrical.Recombination.Type = 'intrinsic plus SRH'",
      "Bulk.Electrical.Recombination.SRH(1).Type = 'tau-Et'",
      "Bulk.Electrical.Recombination.SRH(1).taun = 1 ms",
      "Bulk.Electrical.Recombination.SRH(1).taup = 1 ms",
      "Bulk.Electrical.Recombination.SRH(1).Et_Ei = 0 eV",
      "Bulk.BackgroundDoping.NA = 1.5e16 cm-3",
      "Bulk.BackgroundDoping.ND = 0 cm-3",
      "Bulk.Mesh.Quality = 'standard'",
      "Optical.GenerationModelType = 'Text-Z'",
      "Optical.FrontIllumination.Enable = 1",
      "Optical.FrontIllumination.Spectrum.Type = 'AM1.5g'",
      "Optical.TextZ.FrontZ.Type = 'parameterization'",
      "Optical.TextZ.FrontZ.Z0 = 1",
      "Optical.TextZ.FrontZ.Zp = 1",
      "Optical.TextZ.FrontZ.Zinf = 1",
      "Optical.TextZ.FrontText.Type = 'Text'",
      "Optical.TextZ.FrontText.Text.Type = 'const'",
      "Optical.TextZ.FrontText.Text.Const = 1",
      "SkinFeature(1).Name = 'n+ front'",
      "SkinFeature(1).Geometry.Plane = 'front'",
      "SkinFeature(1).ElectricalModelType = 'detailed'",
      "SkinFeature(1).Detailed.Mesh.Quality = 'standard'",
      "SkinFeature(1).Layer(1).Name = 'n+ box'",
      "SkinFeature(1).Layer(1).Type = 'near-surface'",
      "SkinFeature(1).Layer(1).DopingProfile.Type = 'box'",
      "SkinFeature(1).Layer(1).DopingProfile.DopingType = 'n-type'",
      "SkinFeature(1).Layer(1).DopingProfile.Npeak = 1e19 cm-3",
      "SkinFeature(1).Layer(1).DopingProfile.Depth = 0.5 um",
      "SkinFeature(1).Layer(1).SurfaceRecombination.Type = 'Sp'",
      "SkinFeature(1).Layer(1).SurfaceRecombination.Sp = 1e3 cm/s",
      "SkinFeature(2).Name = 'p+ rear'",
      "SkinFeature(2).Geometry.Plane = 'rear'",
      "SkinFeature(2).ElectricalModelType = 'detailed'",
      "SkinFeature(2).Detailed.Mesh.Quality = 'standard'",
      "SkinFeature(2).Layer(1).Name = 'p+ box'",
      "SkinFeature(2).Layer(1).Type = 'near-surface'",
      "SkinFeature(2).Layer(1).DopingProfile.Type = 'box'",
      "SkinFeature(2).Layer(1).DopingProfile.DopingType = 'p-type'",
      "SkinFeature(2).Layer(1).DopingProfile.Npeak = 1e19 cm-3",
      "SkinFeature(2).Layer(1).DopingProfile.Depth = 1 um",
      "SkinFeature(2).Layer(1).SurfaceRecombination.Type = 'Sn'",
      "SkinFeature(2).Layer(1).SurfaceRecombination.Sn = 1e3 cm/s",
      "ContactFeature(1).Name = 'front contact'",
      "ContactFeature(1).Geometry.Plane = 'front'",
      "ContactFeature(2).Name = 'rear contact'",
      "ContactFeature(2).Geometry.Plane = 'rear'",
      "MetalFeature(1).Name = 'front metal'",
      "MetalFeature(1).Geometry.Plane = 'front'",
      "MetalFeature(1).Electrical.Polarity = 'n-type'",
      "MetalFeature(1).Optical.ShadingFraction = 0",
      "MetalFeature(2).Name = 'rear metal'",
      "MetalFeature(2).Geometry.Plane = 'rear'",
      "MetalFeature(2).Electrical.Polarity = 'p-type'",
      "MetalFeature(2).Optical.ShadingFraction = 0",
  };
  return lines;
}
