// Loaded after the default page's scripts by the bench copies of the page.
// "still": the pet is held where it sits. "walk": the pet's own strolls, one after the
// other without the rests, so walking can be measured over a fixed interval.
'use strict';
(function () {
  const pet = Moku.pet;
  if (window.__benchMode !== 'walk') {
    pet.hold('bench');
    return;
  }
  new MutationObserver(() => {
    if (pet.el.dataset.pose === 'sit') setTimeout(pet.walk, 0);
  }).observe(pet.el, { attributes: true, attributeFilter: ['data-pose'] });
  pet.walk();
})();
