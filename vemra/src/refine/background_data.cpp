/*
 * Instantiates initialize_background_data for a 3-D BRep and a 2-D Section, each with its builder
 * and geometric modifier, from the template in the included header.
 */
#include <vemra/remeshing/detail/background_data_impl.h>

namespace vemra::detail {

template karvel::ModelCopyMapping initialize_background_data<
    karvel::BRepBuilder, hollent::BRepGeometricModifier, karvel::BRep, 3>(
    const karvel::BRep&, karvel::BRep&, const Metric<3>&);
template karvel::ModelCopyMapping initialize_background_data<
    karvel::SectionBuilder, hollent::SectionGeometricModifier, karvel::Section, 2>(
    const karvel::Section&, karvel::Section&, const Metric<2>&);

}  // namespace vemra::detail
